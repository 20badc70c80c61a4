// The accuracy side of the engine ladder, with the speed side measured beside it.
//
//   accuracy_report [--out=DIR]
//
// Over a table of views (24 angles through a full turn, each a little off the round value
// so that no view is a special case, at scales from 0.25 to 4) it finds the texel every
// window pixel takes in every engine of the engine table (and the compact program's
// FixedRotateScale where it is built), and counts the pixels that differ from the exact
// mapping, evaluated per pixel in extended precision and truncated as the truncating engines
// mean it; then from the same mapping rounded to the nearest texel, which is what
// PipelinedFloatingRotateScale means; then between every two engines. The speed is each
// engine's own time per frame at the start-up view, the median of interleaved runs.
// The figures go to standard output and, with --out, to DIR/accuracy.tsv (a row per engine)
// and DIR/between.tsv (a row per two engines), tab-separated; bench/report.py lays them out.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "bench/tsv.h"
#include "ladder/ladder_views.h"
#include "ladder/report_engines.h"
#include "ladder/texel_map.h"
#include "frame/fast_paths.h"
#include "frame/frame.h"

namespace {

using View = LadderView;
using Engine = ReportEngine;

// Pixels black in one map and not in the other: the picture's edge moved, not a texel.
int edge_pixels(const TexelMap& a, const TexelMap& b) {
  int n = 0;
  for (std::size_t p = 0; p < a.size(); ++p) n += (a[p] == black_texel) != (b[p] == black_texel);
  return n;
}

// The buffers as the programs have them; the pictures come from texel_map.
struct Buffers {
  std::vector<std::uint8_t> picture, frame;
  std::vector<std::uint16_t> rows;
  Buffers() : picture(frame_bytes, 0), frame(frame_bytes, 0), rows(screen_height) {
    for (int y = 0; y < screen_height; ++y) rows[y] = static_cast<std::uint16_t>(y * screen_width);
    texture = picture.data();
    composite = frame.data();
    y320 = rows.data();
  }
};

// Each engine's texels against the exact mapping, the rounded one and every other
// engine, over all the views.
struct Differences {
  std::vector<long long> off_exact, off_rounded, at_edge, worst;
  std::vector<std::string> worst_view;
  std::vector<std::vector<long long>> between;  // [a][b], a < b
};

Differences count_differences(const std::vector<Engine>& list, const std::vector<View>& table) {
  const std::size_t n = list.size();
  Differences r{std::vector<long long>(n, 0), std::vector<long long>(n, 0),
                std::vector<long long>(n, 0), std::vector<long long>(n, 0),
                std::vector<std::string>(n),  std::vector<std::vector<long long>>(n, std::vector<long long>(n, 0))};
  for (const View& v : table) {
    const TexelMap exact = exact_texels(v.scale, v.angle);
    const TexelMap rounded = exact_texels(v.scale, v.angle, /*rounded=*/true);
    std::vector<TexelMap> maps;
    for (const Engine& e : list) maps.push_back(texel_map(engine_window(e.draw, v.scale, v.angle)));
    for (std::size_t a = 0; a < n; ++a) {
      const int d = differing(maps[a], exact);
      r.off_exact[a] += d;
      r.off_rounded[a] += differing(maps[a], rounded);
      r.at_edge[a] += edge_pixels(maps[a], exact);
      if (d > r.worst[a]) {
        r.worst[a] = d;
        char text[64];
        std::snprintf(text, sizeof text, "scale %g, angle %.4f", static_cast<double>(v.scale),
                      static_cast<double>(v.angle));
        r.worst_view[a] = text;
      }
      for (std::size_t b = a + 1; b < n; ++b) r.between[a][b] += differing(maps[a], maps[b]);
    }
  }
  return r;
}

// Microseconds a frame at the start-up view: each engine as the program runs it, and
// in its plain form.
struct Times {
  std::vector<double> selected, plain;
};

Times time_engines(const std::vector<Engine>& list) {
  std::vector<void (*)(float, float)> timed;
  for (const Engine& e : list) timed.push_back(e.draw);
  for (const Engine& e : list) timed.push_back(e.reference);
  const std::vector<double> all = frame_times(timed, 1.05f, 0.012271847f);
  const long n = static_cast<long>(list.size());
  return {std::vector<double>(all.begin(), all.begin() + n), std::vector<double>(all.begin() + n, all.end())};
}

// A row per engine: its times, its pixels off the exact and the rounded mappings, its worst
// view; with the run's facts the table's heading tells (views, pixels in all, the level in
// force and the vector forms it gives).
Tsv engine_rows(const std::vector<Engine>& list, std::size_t views, long long pixels, const Differences& d,
                const Times& t) {
  const char* vectors = simd_level() == SimdLevel::avx512 ? "avx512" : simd_paths_active() ? "avx2" : "none";
  Tsv out{{"key", "engine", "us", "plain_us", "off_exact", "at_edge", "worst", "worst_view", "off_rounded", "views",
           "pixels", "level", "vectors"},
          {}};
  for (std::size_t a = 0; a < list.size(); ++a)
    out.rows.push_back({list[a].key, list[a].name, tsv_number(t.selected[a]), tsv_number(t.plain[a]),
                        std::to_string(d.off_exact[a]), std::to_string(d.at_edge[a]), std::to_string(d.worst[a]),
                        d.worst_view[a], std::to_string(d.off_rounded[a]), std::to_string(views),
                        std::to_string(pixels), simd_level_name(simd_level()), vectors});
  return out;
}

// The pixels that take different texels in two engines, a row per pair.
Tsv between_rows(const std::vector<Engine>& list, const Differences& d) {
  Tsv out{{"a", "b", "pixels"}, {}};
  for (std::size_t a = 0; a < list.size(); ++a)
    for (std::size_t b = a + 1; b < list.size(); ++b)
      out.rows.push_back({list[a].key, list[b].key, std::to_string(d.between[a][b])});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0) {
      dir = argv[i] + 6;
    } else {
      std::fprintf(stderr, "usage: accuracy_report [--out=DIR]\n");
      return 64;
    }
  }

  const Buffers buffers;
  const std::vector<Engine> list = report_engines();
  const std::vector<View> table = ladder_views();
  const long long pixels = static_cast<long long>(table.size()) * window_columns * window_rows;
  const Differences differences = count_differences(list, table);
  const Times times = time_engines(list);

  const Tsv engines = engine_rows(list, table.size(), pixels, differences, times);
  const Tsv between = between_rows(list, differences);
  std::cout << engines.text() << '\n' << between.text();
  if (!dir.empty() && !(engines.write("accuracy_report", dir + "/accuracy.tsv") &&
                        between.write("accuracy_report", dir + "/between.tsv")))
    return 1;
  return 0;
}
