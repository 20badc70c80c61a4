// The accuracy side of the engine ladder, with the speed side measured beside it.
//
//   accuracy_report [--out=FILE]
//
// Over a table of views (24 angles through a full turn, each a little off the round value
// so that no view is a special case, at scales from 0.25 to 4) it finds the texel every
// window pixel takes in every engine of the engine table (and the compact program's
// FixedRotateScale where it is built), and counts the pixels that differ from the exact
// mapping, evaluated per pixel in extended precision and truncated as the truncating engines
// mean it; then from the same mapping rounded to the nearest texel, which is what
// PipelinedFloatingRotateScale means; then between every two engines. The speed is each
// engine's own time per frame at the start-up view, the median of interleaved runs.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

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

std::string percent(long long part, long long whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f %%",
                whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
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

void accuracy_table(std::ostream& out, const std::vector<Engine>& list, std::size_t views, long long pixels,
                    const Differences& d, const Times& t) {
  out << "## Accuracy against speed\n\n"
      << views << " views: 24 angles through a full turn (15-degree steps, 0.0123 rad off the round "
      << "values) at scales 0.25, 0.5, 0.75, 1, 1.05, 1.5, 2, 3 and 4; " << pixels
      << " window pixels in all. The exact mapping is evaluated per pixel in extended precision and truncated (the "
         "truncating engines' meaning); \"rounded\" is the same mapping rounded to the nearest texel "
         "(PipelinedFloatingRotateScale's meaning). Pixels at the picture's edge are those black in one and not the "
         "other. Speed: the engine alone at the start-up view, in the form the program runs ("
      << "level " << simd_level_name(simd_level()) << ": "
      << (simd_level() == SimdLevel::avx512 ? "AVX-512 or AVX2 where it has one"
          : simd_paths_active()             ? "AVX2 where it has one"
                                            : "no vector forms")
      << ") and in its plain form, median of "
      << "interleaved runs.\n\n"
      << "| key | engine | µs per frame | frames/s | plain form µs | pixels off the exact mapping | of which at the "
         "edge | worst view "
         "| off the rounded mapping |\n|---|---|---|---|---|---|---|---|---|\n";
  for (std::size_t a = 0; a < list.size(); ++a) {
    char speed[96];
    std::snprintf(speed, sizeof speed, "%.1f | %.0f | %.1f", t.selected[a], 1e6 / t.selected[a], t.plain[a]);
    out << "| " << list[a].key << " | " << list[a].name << " | " << speed << " | " << d.off_exact[a] << " ("
        << percent(d.off_exact[a], pixels) << ") | " << d.at_edge[a] << " | "
        << (d.worst[a] ? std::to_string(d.worst[a]) + " (" + d.worst_view[a] + ")" : std::string("-")) << " | "
        << d.off_rounded[a] << " (" << percent(d.off_rounded[a], pixels) << ") |\n";
  }
}

void between_table(std::ostream& out, const std::vector<Engine>& list, const Differences& d) {
  const std::size_t n = list.size();
  out << "\nPixels that take different texels in two engines, over all views:\n\n|  |";
  for (const Engine& e : list) out << ' ' << e.key << " |";
  out << "\n|---|";
  for (std::size_t a = 0; a < n; ++a) out << "---|";
  out << '\n';
  for (std::size_t a = 0; a < n; ++a) {
    out << "| " << list[a].key << " " << list[a].name << " |";
    for (std::size_t b = 0; b < n; ++b) {
      const long long v = a < b ? d.between[a][b] : b < a ? d.between[b][a] : 0;
      out << ' ' << (a == b ? std::string("-") : std::to_string(v)) << " |";
    }
    out << '\n';
  }
}

// The closing text's ladder, slowest first, as measured here.
void ladder_line(std::ostream& out, const std::vector<Engine>& list, long long pixels, const Differences& d,
                 const Times& t) {
  out << "\nThe ladder, measured here (engine alone, start-up view; pixels off the exact mapping):\n\n    ";
  for (const char* key : {"M", "F", "X", "N", "A"})
    for (std::size_t a = 0; a < list.size(); ++a)
      if (list[a].key == key) {
        char text[96];
        std::snprintf(text, sizeof text, "%s=~%.0ffps (%s)  ", key, 1e6 / t.selected[a],
                      percent(d.off_exact[a], pixels).c_str());
        out << text;
      }
  out << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_path;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0) {
      out_path = argv[i] + 6;
    } else {
      std::fprintf(stderr, "usage: accuracy_report [--out=FILE]\n");
      return 64;
    }
  }

  const Buffers buffers;
  const std::vector<Engine> list = report_engines();
  const std::vector<View> table = ladder_views();
  const long long pixels = static_cast<long long>(table.size()) * window_columns * window_rows;
  const Differences differences = count_differences(list, table);
  const Times times = time_engines(list);

  std::ostringstream out;
  accuracy_table(out, list, table.size(), pixels, differences, times);
  between_table(out, list, differences);
  ladder_line(out, list, pixels, differences, times);

  std::cout << out.str();
  if (!out_path.empty()) {
    std::ofstream file(out_path);
    file << out.str();
    if (!file) {
      std::fprintf(stderr, "accuracy_report: cannot write %s\n", out_path.c_str());
      return 1;
    }
  }
  return 0;
}
