// The figures behind the ladder's charts that no table holds (bench/ladder_charts.py draws
// them, with the tables of bench/results.md):
//
//   ladder_data --dir=DIR
//
//   DIR/turn.csv      engine,key,form,angle,us: time per frame at 97 angles through a full
//                     turn (3.75 degrees apart, quarter turns included) at the start-up
//                     scale, every engine in the form the program runs ("selected"), in
//                     its plain form ("reference") and at each lower level of instructions
//                     that has a form of its own ("avx2", "none"), the fastest of rounds in which all take
//                     turns (the machine's neighbours can slow a whole stretch of a run, and
//                     some code more than other code, which would bend the lines; the chart
//                     is about how an engine's time changes with the view)
//   DIR/pictures.csv  view,scale,angle,engine,key,file,against,differing,off_exact,off_rounded:
//                     for a few views, each engine's window drawn from the test card
//                     (DIR/<file>.grey, 200 rows of 200 bytes) and the pixels whose texel is
//                     not the one of the mapping the engine means (DIR/<file>.diff, 1 there
//                     and 0 elsewhere): the exact mapping truncated, or for the engine that
//                     rounds, rounded ("against" says which); and the counts against both
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "ladder/report_engines.h"
#include "ladder/texel_map.h"
#include "frame/fast_paths.h"
#include "frame/frame.h"

namespace {

constexpr int turn_steps = 96;
// The one engine that rounds to the nearest texel where the others truncate.
const std::string rounding_engine = "PipelinedFloatingRotateScale";
constexpr float startup_scale = 1.05f;

struct PictureView {
  const char* name;
  float scale;
  float angle;
};

// The start-up view, the still views of keys Y and Z, and a steep view off the round angles
// (the one where the 16.16 engines miss most in the accuracy report).
constexpr PictureView picture_views[] = {
    {"start-up (1.05, pi/256)", 1.05f, 0.012271847f},
    {"key Y (1, pi/2)", 1.0f, 1.5707964f},
    {"key Z (0.5, pi/2)", 0.5f, 1.5707964f},
    {"steep (0.75, 1.0595)", 0.75f, 1.0595f},
};

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// turn.csv: every engine, selected and plain, through a full turn at the start-up scale.
// Every angle and form takes its turn in every round, so a burst of load elsewhere on the
// machine costs one round of every angle a little, not one angle all its rounds.
bool write_turn(const std::string& dir, const std::vector<ReportEngine>& engines) {
  std::ofstream turn(dir + "/turn.csv");
  turn << "engine,key,form,angle,us\n";
  std::vector<float> angles;
  for (int k = 0; k <= turn_steps; ++k)
    angles.push_back(static_cast<float>(k * (2 * 3.14159265358979323846 / turn_steps)));
  // Each engine's selected and plain forms, and the forms it takes at the lower levels of
  // instructions (each forced for its calls), named by the level.
  struct Turn {
    const ReportEngine* engine;
    std::string form;
    float angle;
  };
  std::vector<Turn> turns;
  std::vector<std::function<void()>> draws;
  for (float angle : angles)
    for (const ReportEngine& e : engines) {
      // An engine without a faster form is listed once, as its plain form.
      if (e.draw != e.reference) {
        turns.push_back({&e, "selected", angle});
        draws.push_back([&e, angle] { e.draw(startup_scale, angle); });
      }
      turns.push_back({&e, "reference", angle});
      draws.push_back([&e, angle] { e.reference(startup_scale, angle); });
      for (const SimdLevel level : lower_levels(e, startup_scale, angle)) {
        turns.push_back({&e, simd_level_name(level), angle});
        draws.push_back([&e, angle, level] {
          const SimdLevel selected = simd_level();
          force_simd_level(level);
          e.draw(startup_scale, angle);
          force_simd_level(selected);
        });
      }
    }
  const std::vector<double> us = interleaved_times(draws, 25, 3, /*fastest=*/true);
  for (std::size_t at = 0; at < turns.size(); ++at) {
    char line[160];
    std::snprintf(line, sizeof line, "%s,%s,%s,%.7f,%.2f\n", turns[at].engine->name.c_str(),
                  turns[at].engine->key.c_str(), turns[at].form.c_str(), static_cast<double>(turns[at].angle), us[at]);
    turn << line;
  }
  if (!turn) std::fprintf(stderr, "ladder_data: cannot write %s/turn.csv\n", dir.c_str());
  return static_cast<bool>(turn);
}

// pictures.csv and each picture with its pixels off the mapping the engine means
// (pictureN.grey, pictureN.diff).
bool write_pictures(const std::string& dir, const std::vector<ReportEngine>& engines) {
  std::ofstream pictures(dir + "/pictures.csv");
  pictures << "view,scale,angle,engine,key,file,against,differing,off_exact,off_rounded\n";
  std::vector<std::uint8_t> grey(window_columns * window_rows), diff(grey.size());
  int n = 0;
  for (const PictureView& v : picture_views) {
    const TexelMap exact = exact_texels(v.scale, v.angle);
    const TexelMap rounded = exact_texels(v.scale, v.angle, /*rounded=*/true);
    for (const ReportEngine& e : engines) {
      const WindowDraw draw = engine_window(e.draw, v.scale, v.angle);
      draw(grey.data());
      const TexelMap map = texel_map(draw);
      const bool rounds = e.name == rounding_engine;
      const TexelMap& meant = rounds ? rounded : exact;
      int marked = 0;
      for (std::size_t p = 0; p < diff.size(); ++p) {
        diff[p] = map[p] == meant[p] ? 0 : 1;
        marked += diff[p];
      }
      const std::string file = "picture" + std::to_string(n++);
      if (!write_bytes(dir + "/" + file + ".grey", grey) || !write_bytes(dir + "/" + file + ".diff", diff)) {
        std::fprintf(stderr, "ladder_data: cannot write %s/%s\n", dir.c_str(), file.c_str());
        return false;
      }
      pictures << '"' << v.name << "\"," << v.scale << ',' << v.angle << ",\"" << e.name << "\"," << e.key << ','
               << file << ',' << (rounds ? "rounded" : "exact") << ',' << marked << ',' << differing(map, exact) << ','
               << differing(map, rounded) << '\n';
    }
  }
  if (!pictures) std::fprintf(stderr, "ladder_data: cannot write %s/pictures.csv\n", dir.c_str());
  return static_cast<bool>(pictures);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dir=", 6) == 0 && argv[i][6] != '\0') {
      dir = argv[i] + 6;
    } else {
      std::fprintf(stderr, "usage: ladder_data --dir=DIR\n");
      return 64;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: ladder_data --dir=DIR\n");
    return 64;
  }

  bench_machine_start();
  const std::vector<ReportEngine> engines = report_engines();
  return write_turn(dir, engines) && write_pictures(dir, engines) ? 0 : 1;
}
