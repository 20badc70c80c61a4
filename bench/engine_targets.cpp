// The engines' speed targets, each with its measured figure and whether it is met:
//  - the per-pixel engines at the quarter turn of key Z against the start-up view, at most 1.3x;
//  - the 16.16 engines and RotateScale over the accuracy report's views, the slowest view at
//    most 1.3x the fastest.
// Every figure is the engine's selected form (what the loop runs), the median of rounds that
// take the views in turn, so that a slow stretch of the machine falls on every view alike.
//
//   engine_targets [--out=FILE] [--rows=FILE] [--rounds=N]
//
// The table goes to standard output and, with --out, to FILE; --rows writes only its rows,
// for a table that gathers them with other targets.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_env.h"
#include "ladder/ladder_views.h"
#include "frame/engines.h"
#include "frame/fast_paths.h"
#include "platform/dos.h"

namespace {

constexpr double goal = 1.3;

struct Timed {
  EngineFunction draw;
  float scale, angle;
  std::vector<double> samples;  // µs per frame, one per round
  double median() {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
  }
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
      const auto t0 = clock::now();
      for (int f = 0; f < frames; ++f) c.draw(c.scale, c.angle);
      c.samples.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count() / frames);
    }
  }
}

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

// The per-pixel engines at key Z's quarter turn against the start-up view: a row each.
void quarter_turn_rows(std::ostream& out, int rounds) {
  const BenchView& startup = bench_views[0];
  const BenchView& z = bench_views[2];
  for (const char* name : {"MathematicalRotateScale", "PipelinedFloatingRotateScale"}) {
    const EngineEntry* e = engine_named(name);
    if (!e) continue;
    std::vector<Timed> cases = {{e->draw, startup.scale, startup.angle, {}}, {e->draw, z.scale, z.angle, {}}};
    measure(cases, 4 * rounds, 10);
    const double s = cases[0].median(), t = cases[1].median();
    out << "| key Z view against the start-up view | " << name << " | "
        << text("%.2f× (%.1f µs against %.1f µs, ", t / s, t, s) << engine_form(*e, z.scale, z.angle) << ") | ≤ "
        << text("%.1f×", goal) << " | " << (t / s <= goal ? "yes" : "no") << " |\n";
  }
}

// The stepping engines' slowest of the accuracy report's views against their fastest:
// a row each (and every view's time on standard error with TWIRL_TARGETS_DETAIL).
void slowest_view_rows(std::ostream& out, int rounds) {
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
    out << "| slowest of " << views.size() << " views against the fastest | " << name << " | "
        << text("%.2f× (%.1f µs at ", ratio, medians[slow]) << view_text(views[slow].scale, views[slow].angle)
        << text("; %.1f µs at ", medians[fast]) << view_text(views[fast].scale, views[fast].angle) << ") | ≤ "
        << text("%.1f×", goal) << " | " << (ratio <= goal ? "yes" : "no") << " |\n";
    if (std::getenv("TWIRL_TARGETS_DETAIL"))
      for (std::size_t k = 0; k < views.size(); ++k)
        std::fprintf(stderr, "%s %g %.4f %.2f %s\n", name, views[k].scale, views[k].angle, medians[k],
                     engine_form(*e, views[k].scale, views[k].angle));
  }
}

std::string targets_table(const std::string& rows, int rounds) {
  return "### Engine targets\n\nSelected forms (" +
         std::string(simd_paths_active() ? "AVX2 where an engine has one" : "no AVX2") + "), median of " +
         std::to_string(rounds) +
         " rounds taking the cases in a random order each round.\n\n"
         "| target | engine | measured | goal | met |\n|---|---|---|---|---|\n" +
         rows;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_path, rows_path;
  int rounds = 15;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0) out_path = argv[i] + 6;
    else if (std::strncmp(argv[i], "--rows=", 7) == 0) rows_path = argv[i] + 7;
    else if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    else {
      std::fprintf(stderr, "usage: engine_targets [--out=FILE] [--rows=FILE] [--rounds=N]\n");
      return 64;
    }
  }
  bench_machine_start();

  std::ostringstream out;
  quarter_turn_rows(out, rounds);
  slowest_view_rows(out, rounds);
  const std::string table = targets_table(out.str(), rounds);
  std::cout << table << std::flush;
  for (const auto& [path, text] : {std::pair{out_path, table}, std::pair{rows_path, out.str()}}) {
    if (path.empty()) continue;
    std::ofstream file(path);
    file << text;
    if (!file) {
      std::fprintf(stderr, "engine_targets: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::fflush(nullptr);
  dos_exit(0);
}
