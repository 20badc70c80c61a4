// The engines' speed targets, each with its measured figure and whether it is met:
//  - the per-pixel engines at the quarter turn of key Z against the start-up view, at most 1.3x;
//  - the 16.16 engines and RotateScale over the accuracy report's views, the slowest view at
//    most 1.3x the fastest;
//  - where the processor has AVX-512, the levels against each other (TWIRL_SIMD's levels,
//    forced in turn within one run): the 16.16 engines and twirlite's at every view that
//    lies wholly inside the picture within 1.3x of their fastest such view, and at every
//    view at least 95 % inside within 1.5x; the steep view (0.75, 135.7°) at most half its
//    AVX2 time; no view slower than with AVX2; the per-pixel engines at every still view
//    within 1.3x of their fastest.
// Every figure is the engine's selected form (what the loop runs), the median of rounds that
// take the views in turn, so that a slow stretch of the machine falls on every view alike.
//
//   engine_targets [--out=FILE] [--rounds=N] [--per-pixel]
//
// The rows (target, engine, measured, goal, met) go to standard output and, with --out, to
// FILE, tab-separated; bench/report.py gathers them with the filters' into the table of
// targets. --per-pixel measures only the per-pixel engines' still views at AVX-512 (a minute
// where the whole table takes many).
#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_env.h"
#include "ladder/ladder_views.h"
#include "frame/engines.h"
#include "frame/fast_paths.h"
#include "frame/frame.h"
#include "ladder/report_engines.h"
#include "platform/dos.h"

namespace {

constexpr double goal = 1.3;

struct Timed {
  EngineFunction draw;
  float scale, angle;
  std::vector<double> samples;  // µs per frame, one per round
  SimdLevel level = simd_level();
  double median() {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
  }
  // The levels' targets compare hundreds of cases that differ by a few microseconds; on a
  // shared machine a round that another process interrupts lands on some cases and not
  // others, so those take the fastest round, which only the code itself sets.
  double fastest() { return *std::min_element(samples.begin(), samples.end()); }
};

// Every case once per round in a fresh random order, a few frames each.
void measure(std::vector<Timed>& cases, int rounds, int frames) {
  using clock = std::chrono::steady_clock;
  for (Timed& c : cases)
    for (int f = 0; f < 3; ++f) c.draw(c.scale, c.angle);
  std::vector<std::size_t> order(cases.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(15);
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t k : order) {
      Timed& c = cases[k];
      force_simd_level(c.level);
      const auto t0 = clock::now();
      for (int f = 0; f < frames; ++f) c.draw(c.scale, c.angle);
      c.samples.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count() / frames);
    }
  }
  restore_simd_level();
}

// The share of the window's pixels whose texel lies inside the picture, as FastRotateScale's
// plain form finds it: drawn from a picture with no 0 in it.
double inside_share(float scale, float angle) {
  std::vector<std::uint8_t> lit(frame_bytes, 1);
  std::uint8_t* const kept = texture;
  texture = lit.data();
  FastRotateScale(scale, angle);
  texture = kept;
  int inside = 0;
  for (int y = 0; y < window_rows; ++y)
    for (int x = window_left; x < window_left + window_columns; ++x) inside += composite[y * screen_width + x] != 0;
  return static_cast<double>(inside) / (window_rows * window_columns);
}

// Each engine at each view with AVX2 and with AVX-512, in one run.
void level_targets(Tsv& out, int rounds);

const EngineEntry* engine_named(const char* name) {
  for (const EngineEntry& e : engine_table)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

std::string text(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
  return buffer;
}

std::string view_text(float scale, float angle) {
  return text("%g, %.1f°", scale, angle * 180.0 / 3.14159265358979323846);
}

// The per-pixel engines at AVX-512: every still view against the fastest, a row each (and
// every view's time on standard error with TWIRL_TARGETS_DETAIL).
void still_view_rows(Tsv& out, int rounds) {
  const auto row = [&](const std::string& target, const std::string& engine, double measured, const std::string& detail,
                       double limit) {
    out.rows.push_back({target, engine, text("%.2f× (", measured) + detail + ")", text("≤ %.2f×", limit),
                        measured <= limit ? "yes" : "no"});
  };
  for (const char* name : {"MathematicalRotateScale", "PipelinedFloatingRotateScale"}) {
    const EngineEntry* e = engine_named(name);
    if (!e) continue;
    std::vector<Timed> cases;
    for (const BenchView& v : bench_views) cases.push_back({e->draw, v.scale, v.angle, {}, SimdLevel::avx512});
    measure(cases, 4 * rounds, 10);
    std::vector<double> t;
    for (Timed& c : cases) t.push_back(c.fastest());
    const auto slow = static_cast<std::size_t>(std::max_element(t.begin(), t.end()) - t.begin());
    const auto fast = static_cast<std::size_t>(std::min_element(t.begin(), t.end()) - t.begin());
    row("slowest still view against the fastest", std::string(name) + " (avx512)", t[slow] / t[fast],
        text("%.1f µs at ", t[slow]) + bench_views[slow].title + text("; %.1f µs at ", t[fast]) +
            bench_views[fast].title,
        1.3);
    if (std::getenv("TWIRL_TARGETS_DETAIL"))
      for (std::size_t k = 0; k < t.size(); ++k)
        std::fprintf(stderr, "still %s %s %.2f %s\n", name, bench_views[k].title, t[k],
                     engine_form(*e, bench_views[k].scale, bench_views[k].angle));
  }
}

void level_targets(Tsv& out, int rounds) {
  if (processor_simd_level() < SimdLevel::avx512) return;
  const std::vector<LadderView> views = ladder_views();
  std::vector<double> share;
  for (const LadderView& v : views) share.push_back(inside_share(v.scale, v.angle));
  const auto row = [&](const std::string& target, const std::string& engine, double measured, const std::string& detail,
                       double limit, bool at_most = true) {
    const bool met = at_most ? measured <= limit : measured >= limit;
    out.rows.push_back({target, engine, text("%.2f× (", measured) + detail + ")",
                        (at_most ? "≤ " : "≥ ") + text("%.2f×", limit), met ? "yes" : "no"});
  };
  const SimdLevel levels[] = {SimdLevel::avx2, SimdLevel::avx512};

  for (const ReportEngine& e : report_engines()) {
    if (e.key != "N" && e.key != "A" && e.key != "T") continue;
    std::vector<Timed> cases;
    for (const SimdLevel level : levels)
      for (const LadderView& v : views) cases.push_back({e.draw, v.scale, v.angle, {}, level});
    measure(cases, rounds, 10);
    std::vector<double> at[2];
    for (std::size_t k = 0; k < cases.size(); ++k) at[k / views.size()].push_back(cases[k].fastest());
    const std::vector<double>& wide = at[1];
    // The fastest wholly-inside view, then the slowest of each kind against it.
    double fastest = 1e30, slow_inside = 0, slow_most = 0;
    std::size_t f = 0, si = 0, sm = 0;
    int inside = 0, most = 0;
    for (std::size_t k = 0; k < views.size(); ++k)
      if (share[k] == 1.0 && wide[k] < fastest) fastest = wide[k], f = k;
    for (std::size_t k = 0; k < views.size(); ++k) {
      if (share[k] == 1.0 && ++inside && wide[k] > slow_inside) slow_inside = wide[k], si = k;
      if (share[k] >= 0.95 && ++most && wide[k] > slow_most) slow_most = wide[k], sm = k;
    }
    const std::string name = e.name + " (avx512)";
    row("slowest of the " + std::to_string(inside) + " views wholly inside against the fastest", name,
        slow_inside / fastest,
        text("%.1f µs at ", slow_inside) + view_text(views[si].scale, views[si].angle) +
            text("; %.1f µs at ", fastest) + view_text(views[f].scale, views[f].angle),
        1.3);
    row("slowest of the " + std::to_string(most) + " views at least 95 % inside against that fastest", name,
        slow_most / fastest, text("%.1f µs at ", slow_most) + view_text(views[sm].scale, views[sm].angle), 1.5);
    for (std::size_t k = 0; k < views.size(); ++k)
      if (views[k].scale == 0.75f && std::abs(views[k].angle * 180.0 / 3.14159265358979323846 - 135.7) < 0.1)
        row("the steep view (0.75, 135.7°) against AVX2", name, wide[k] / at[0][k],
            text("%.1f µs against %.1f µs", wide[k], at[0][k]), 0.5);
    // Over the views whose form the level changes: the others (beyond the tiles' scales)
    // run the AVX2 form itself at both levels, and differ only by the machine's noise.
    double worst = 0;
    std::size_t w = 0;
    int changed = 0;
    for (std::size_t k = 0; k < views.size(); ++k) {
      force_simd_level(SimdLevel::avx2);
      const std::string before = e.form(views[k].scale, views[k].angle);
      force_simd_level(SimdLevel::avx512);
      if (before == e.form(views[k].scale, views[k].angle)) continue;
      ++changed;
      if (wide[k] / at[0][k] > worst) worst = wide[k] / at[0][k], w = k;
    }
    restore_simd_level();
    row("slowest of the " + std::to_string(changed) + " views it draws by tiles against AVX2", name, worst,
        text("%.1f µs against %.1f µs at ", wide[w], at[0][w]) + view_text(views[w].scale, views[w].angle), 1.0);
    if (std::getenv("TWIRL_TARGETS_DETAIL"))
      for (std::size_t k = 0; k < views.size(); ++k)
        std::fprintf(stderr, "levels %s %g %.4f inside %.3f avx2 %.2f avx512 %.2f\n", e.key.c_str(), views[k].scale,
                     views[k].angle, share[k], at[0][k], wide[k]);
  }

  still_view_rows(out, rounds);
}

// The per-pixel engines at key Z's quarter turn against the start-up view: a row each.
void quarter_turn_rows(Tsv& out, int rounds) {
  const BenchView& startup = bench_views[0];
  const BenchView& z = bench_views[2];
  for (const char* name : {"MathematicalRotateScale", "PipelinedFloatingRotateScale"}) {
    const EngineEntry* e = engine_named(name);
    if (!e) continue;
    std::vector<Timed> cases = {{e->draw, startup.scale, startup.angle, {}}, {e->draw, z.scale, z.angle, {}}};
    measure(cases, 4 * rounds, 10);
    const double s = cases[0].median(), t = cases[1].median();
    out.rows.push_back({"key Z view against the start-up view", name,
                        text("%.2f× (%.1f µs against %.1f µs, ", t / s, t, s) + engine_form(*e, z.scale, z.angle) + ")",
                        text("≤ %.1f×", goal), t / s <= goal ? "yes" : "no"});
  }
}

// The stepping engines' slowest of the accuracy report's views against their fastest:
// a row each (and every view's time on standard error with TWIRL_TARGETS_DETAIL).
void slowest_view_rows(Tsv& out, int rounds) {
  const std::vector<LadderView> views = ladder_views();
  for (const char* name : {"FastRotateScale", "PipelinedFixedRotateScale", "RotateScale"}) {
    const EngineEntry* e = engine_named(name);
    if (!e) continue;
    std::vector<Timed> cases;
    for (const LadderView& v : views) cases.push_back({e->draw, v.scale, v.angle, {}});
    measure(cases, rounds, 10);
    std::vector<double> medians;
    for (Timed& c : cases) medians.push_back(c.median());
    const auto slow = std::max_element(medians.begin(), medians.end()) - medians.begin();
    const auto fast = std::min_element(medians.begin(), medians.end()) - medians.begin();
    const double ratio = medians[slow] / medians[fast];
    out.rows.push_back({"slowest of " + std::to_string(views.size()) + " views against the fastest", name,
                        text("%.2f× (%.1f µs at ", ratio, medians[slow]) +
                            view_text(views[slow].scale, views[slow].angle) + text("; %.1f µs at ", medians[fast]) +
                            view_text(views[fast].scale, views[fast].angle) + ")",
                        text("≤ %.1f×", goal), ratio <= goal ? "yes" : "no"});
    if (std::getenv("TWIRL_TARGETS_DETAIL"))
      for (std::size_t k = 0; k < views.size(); ++k)
        std::fprintf(stderr, "%s %g %.4f %.2f %s\n", name, views[k].scale, views[k].angle, medians[k],
                     engine_form(*e, views[k].scale, views[k].angle));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_path;
  int rounds = 15;
  bool per_pixel_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0) out_path = argv[i] + 6;
    else if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    else if (std::strcmp(argv[i], "--per-pixel") == 0) per_pixel_only = true;
    else {
      std::fprintf(stderr, "usage: engine_targets [--out=FILE] [--rounds=N] [--per-pixel]\n");
      return 64;
    }
  }
  bench_machine_start();

  Tsv out{{"target", "engine", "measured", "goal", "met"}, {}};
  if (per_pixel_only) {
    if (processor_simd_level() >= SimdLevel::avx512) still_view_rows(out, rounds);
  } else {
    quarter_turn_rows(out, rounds);
    slowest_view_rows(out, rounds);
    level_targets(out, rounds);
  }
  std::cout << out.text() << std::flush;
  if (!out_path.empty() && !out.write("engine_targets", out_path)) return 1;
  std::fflush(nullptr);
  dos_exit(0);
}
