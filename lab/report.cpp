#include "lab/report.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/file_out.h"
#include "frame/frame.h"
#include "image/load_test_image.h"
#include "lab/png.h"
#include "ladder/ladder_views.h"
#include "ladder/texel_map.h"
#include "text/whole_number.h"

namespace {

constexpr int rounds = 5;
constexpr int window_pixels = window_columns * window_rows;

struct Row {
  double us = 0;
  int off = 0;
};

struct Entry {
  std::string name;
  EngineFunction draw;
  bool rounded = false;
  bool added = false;
  std::string fault;
  bool crashed = false;   // in its trial: never drawn here
  std::vector<Row> rows;  // per view
};

// TWIRL_BENCH_CPU: the core every measurement runs on, as the benchmarks take it.
bool pin(std::string& error) {
  const char* text = std::getenv("TWIRL_BENCH_CPU");
  if (!text || !*text) return true;
  unsigned long long cpu = 0;
  if (!text::whole_number(text, CPU_SETSIZE - 1, cpu)) {
    error = std::string("TWIRL_BENCH_CPU: not a processor number: '") + text + "'";
    return false;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<int>(cpu), &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    error = std::string("TWIRL_BENCH_CPU: cannot run on processor ") + text + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string file_name_part(const std::string& name) {
  std::string out;
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
  return out;
}

// The engine's window at the view over its dimmed frame, each pixel off the mapping red,
// twice the natural size.
bool write_difference_png(const Entry& e, LadderView v, const std::string& path) {
  const TexelMap exact = exact_texels(v.scale, v.angle, e.rounded);
  const TexelMap map = texel_map(engine_window(e.draw, v.scale, v.angle));
  e.draw(v.scale, v.angle);
  constexpr int zoom = 2, size = window_columns * zoom;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
  for (int i = 0; i < window_rows; ++i)
    for (int j = 0; j < window_columns; ++j) {
      const std::size_t k = static_cast<std::size_t>(i) * window_columns + static_cast<std::size_t>(j);
      const std::uint8_t grey = composite[i * screen_width + window_left + j];
      std::uint8_t colour[3];
      difference_colour((map[k] == exact[k] ? lab_dim_first : lab_red_first) + (grey >> 5), colour);
      for (int dy = 0; dy < zoom; ++dy)
        for (int dx = 0; dx < zoom; ++dx)
          std::memcpy(&rgb[((static_cast<std::size_t>(i) * zoom + dy) * size + j * zoom + dx) * 3], colour, 3);
    }
  // A few lone pixels would be lost in the picture: each is ringed as well, as in the
  // ladder's chart.
  int off = 0;
  for (std::size_t k = 0; k < map.size(); ++k) off += map[k] == exact[k] ? 0 : 1;
  if (off > 0 && off <= 2000)
    for (int i = 0; i < window_rows; ++i)
      for (int j = 0; j < window_columns; ++j) {
        const std::size_t k = static_cast<std::size_t>(i) * window_columns + static_cast<std::size_t>(j);
        if (map[k] == exact[k]) continue;
        const double cx = j * zoom + zoom / 2.0, cy = i * zoom + zoom / 2.0;
        for (int y = static_cast<int>(cy) - 8; y <= static_cast<int>(cy) + 8; ++y)
          for (int x = static_cast<int>(cx) - 8; x <= static_cast<int>(cx) + 8; ++x) {
            const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (x < 0 || y < 0 || x >= size || y >= size || r < 5.5 || r > 6.5) continue;
            std::uint8_t* px = &rgb[(static_cast<std::size_t>(y) * size + x) * 3];
            px[0] = 255;
            px[1] = px[2] = 48;
          }
      }
  const std::vector<std::uint8_t> bytes = encode_png(rgb.data(), size, size);
  return files::write_whole_file(path, bytes.data(), bytes.size(), files::Existing::replace);
}

}  // namespace

std::vector<TrialView> trial_views() {
  std::vector<TrialView> out;
  for (const LadderView& v : ladder_views()) out.push_back({v.scale, v.angle});
  out.push_back({1.0f, 1.5707964f});
  out.push_back({0.5f, 1.5707964f});
  out.push_back({1.05f, 0.012271847f});
  out.push_back({0.0f, 0.0f});
  out.push_back({-1.5f, 2.0f});
  return out;
}

int lab_report(const std::vector<LabEngine>& built_in, const std::vector<UserEngine>& added, bool tsv,
               const char* picture) {
  std::string error;
  if (!pin(error)) {
    std::fprintf(stderr, "twirllab: %s\n", error.c_str());
    return 64;
  }
  const LabBuffers buffers;
  // Without a picture of the user's: the test card, installed or in the source tree.
  const char* shown = picture;
  if (!shown) shown = ::access(TWIRL_TESTCARD, R_OK) == 0 ? TWIRL_TESTCARD : TWIRL_SOURCE_TESTCARD;
  if (LoadTestImage(shown) == 0) {
    std::fprintf(stderr, "twirllab: the file %s does not exist.\n", shown);
    return 1;
  }

  std::vector<Entry> list;
  for (const LabEngine& e : built_in) list.push_back({e.name, e.draw, e.rounded, false, "", false, {}});
  const std::vector<TrialView> trials = trial_views();
  for (const UserEngine& u : added) {
    Entry e{u.name, u.draw, false, true, "", false, {}};
    // Drawn in a child first: an engine that crashes there is reported, not run here.
    e.fault = try_in_child(u.draw, trials.data(), static_cast<int>(trials.size()));
    e.crashed = !e.fault.empty();
    list.push_back(e);
  }

  const std::vector<LadderView> views = ladder_views();
  for (Entry& e : list)
    if (!e.crashed)
      for (int k = 0; k < 10; ++k) e.draw(1.05f, 0.012271847f);
  using clock = std::chrono::steady_clock;
  std::vector<std::vector<double>> samples(list.size());
  for (const LadderView& v : views) {
    const TexelMap exact = exact_texels(v.scale, v.angle);
    const TexelMap rounded = exact_texels(v.scale, v.angle, /*rounded=*/true);
    for (Entry& e : list) {
      if (e.crashed) continue;
      Row r;
      {
        DrawGuard guard;
        if (e.added) guard.take();
        r.off = differing(texel_map(engine_window(e.draw, v.scale, v.angle)), e.rounded ? rounded : exact);
        if (e.added)
          if (std::string f = guard.check(); !f.empty() && e.fault.empty())
            e.fault = f + " at " + view_words(v.scale, v.angle);
      }
      e.rows.push_back(r);
    }
    // The time per frame: the engines in turn, round after round, each round one frame.
    for (std::size_t k = 0; k < list.size(); ++k) samples[k].clear();
    for (int round = 0; round < rounds; ++round)
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k].crashed) continue;
        DrawGuard guard;
        if (list[k].added) guard.take();
        const auto t0 = clock::now();
        list[k].draw(v.scale, v.angle);
        samples[k].push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
        if (list[k].added)
          if (std::string f = guard.check(); !f.empty() && list[k].fault.empty())
            list[k].fault = f + " at " + view_words(v.scale, v.angle);
      }
    for (std::size_t k = 0; k < list.size(); ++k) {
      std::vector<double>& s = samples[k];
      if (s.empty()) continue;
      std::nth_element(s.begin(), s.begin() + static_cast<long>(s.size() / 2), s.end());
      list[k].rows.back().us = s[s.size() / 2];
    }
  }

  bool faulty = false;
  if (tsv) std::printf("engine\tscale\tangle\tpixels off\t\u00b5s\n");
  else std::printf("%-30s %6s %8s %11s %10s\n", "engine", "scale", "angle", "pixels off", "\u00b5s");
  for (const Entry& e : list) {
    for (std::size_t k = 0; k < e.rows.size(); ++k) {
      if (tsv)
        std::printf("%s\t%g\t%.4f\t%d\t%.1f\n", e.name.c_str(), static_cast<double>(views[k].scale),
                    static_cast<double>(views[k].angle), e.rows[k].off, e.rows[k].us);
      else
        std::printf("%-30s %6g %8.4f %11d %10.1f\n", e.name.c_str(), static_cast<double>(views[k].scale),
                    static_cast<double>(views[k].angle), e.rows[k].off, e.rows[k].us);
    }
  }
  // What each engine came to, and what was wrong with an added one.
  std::FILE* summary = tsv ? stderr : stdout;
  std::fprintf(summary, "\n%-30s %14s %12s  %s\n", "engine", "pixels off", "median \u00b5s", "worst view");
  for (const Entry& e : list) {
    if (!e.fault.empty()) {
      faulty = true;
      std::fprintf(summary, "%-30s FAULTY: %s\n", e.name.c_str(), e.fault.c_str());
      if (e.crashed) continue;
    }
    long long total = 0;
    std::size_t worst = 0;
    std::vector<double> us;
    for (std::size_t k = 0; k < e.rows.size(); ++k) {
      total += e.rows[k].off;
      if (e.rows[k].off > e.rows[worst].off) worst = k;
      us.push_back(e.rows[k].us);
    }
    std::nth_element(us.begin(), us.begin() + static_cast<long>(us.size() / 2), us.end());
    std::fprintf(summary, "%-30s %14lld %12.1f  %s (%d px)\n", e.name.c_str(), total, us[us.size() / 2],
                 view_words(views[worst].scale, views[worst].angle).c_str(), e.rows[worst].off);
    if (e.added && e.fault.empty()) {
      const std::string path = "twirllab-" + file_name_part(e.name) + "-worst.png";
      if (write_difference_png(e, views[worst], path)) std::fprintf(summary, "  its worst view: %s\n", path.c_str());
      else std::fprintf(stderr, "twirllab: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    }
  }
  return faulty ? 3 : 0;
}
