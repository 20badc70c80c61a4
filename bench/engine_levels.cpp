// Every engine at the views the speed work is judged by, at each level of instructions this
// processor has (TWIRL_SIMD's levels, forced in turn within one run), with the form each
// level takes there, for the table "Engines at each level" of bench/results.md.
//
//   engine_levels [--out=FILE] [--rounds=N]
//
// The rows (engine, view, level, microseconds, form) go to standard output and, with --out,
// to FILE, tab-separated; bench/report.py lays them out.
//
// Each figure is per-thread CPU time per frame, the median of rounds that take every case in
// turn in a fresh random order, so that a slow stretch of the shared machine falls on every
// case alike; the ratios are against the processor's best level in the same run.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "frame/fast_paths.h"
#include "frame/simd_level.h"
#include "ladder/report_engines.h"
#include "platform/dos.h"

namespace {

struct LevelView {
  const char* title;
  float scale, angle;
};

// The start-up view, keys Y and Z, key S's still view (an eighth turn back from the
// start-up angle), the steep view, the smallest and the mostly outside scales.
constexpr double pi = 3.14159265358979323846;
const LevelView level_views[] = {
    {"start-up (1.05, 0.7°)", 1.05f, 0.012271847f},
    {"key Y (1, 90°)", 1.0f, 1.5707964f},
    {"key Z (0.5, 90°)", 0.5f, 1.5707964f},
    {"key S (1.05, -44.3°)", 1.05f, static_cast<float>(0.012271847 - pi / 4)},
    {"steep (0.75, 135.7°)", 0.75f, static_cast<float>(135.7 * pi / 180)},
    {"scale 0.25 (0.7°)", 0.25f, 0.012271847f},
    {"scale 2 (45.7°)", 2.0f, static_cast<float>(45.7 * pi / 180)},
    {"scale 3 (0.7°)", 3.0f, 0.012271847f},
    {"scale 4 (30.7°)", 4.0f, static_cast<float>(30.7 * pi / 180)},
};

double thread_µs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

struct Case {
  const ReportEngine* engine;
  const LevelView* view;
  SimdLevel level;
  std::string form;
  std::vector<double> samples;
  double median() {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
  }
};

Tsv table(int rounds) {
  std::vector<SimdLevel> levels;
  for (const SimdLevelName& l : simd_level_names)
    if (simd_level_within(l.level, processor_simd_level())) levels.push_back(l.level);
  const std::vector<ReportEngine> engines = report_engines();
  std::vector<Case> cases;
  for (const ReportEngine& e : engines)
    for (const LevelView& v : level_views)
      for (const SimdLevel level : levels) {
        force_simd_level(level);
        cases.push_back({&e, &v, level, e.form ? e.form(v.scale, v.angle) : "reference", {}});
      }
  constexpr int frames = 10;
  for (Case& c : cases) {
    force_simd_level(c.level);
    for (int f = 0; f < 3; ++f) c.engine->draw(c.view->scale, c.view->angle);
  }
  std::vector<std::size_t> order(cases.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(28);
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t k : order) {
      Case& c = cases[k];
      force_simd_level(c.level);
      const double t0 = thread_µs();
      for (int f = 0; f < frames; ++f) c.engine->draw(c.view->scale, c.view->angle);
      c.samples.push_back((thread_µs() - t0) / frames);
    }
  }
  restore_simd_level();

  // In the order of the cases: each engine and view at every level, lowest first.
  Tsv out{{"engine", "view", "level", "us", "form"}, {}};
  for (Case& c : cases)
    out.rows.push_back({c.engine->key + " " + c.engine->name, c.view->title, simd_level_name(c.level),
                        tsv_number(c.median()), c.form});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_path;
  int rounds = 31;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0) out_path = argv[i] + 6;
    else if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    else {
      std::fprintf(stderr, "usage: engine_levels [--out=FILE] [--rounds=N]\n");
      return 64;
    }
  }
  bench_machine_start();
  const Tsv rows = table(rounds);
  std::cout << rows.text() << std::flush;
  if (!out_path.empty() && !rows.write("engine_levels", out_path)) return 1;
  std::fflush(nullptr);
  dos_exit(0);
}
