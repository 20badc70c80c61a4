// Every engine at the views the speed work is judged by, at each level of instructions this
// processor has (TWIRL_SIMD's levels, forced in turn within one run), with the form each
// level takes there: the table "Engines at each level" of bench/results.md.
//
//   engine_levels [--out=FILE] [--rounds=N]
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
#include <fstream>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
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

std::string table(int rounds) {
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

  std::ostringstream out;
  out << "### Engines at each level\n\nEvery engine at each level of instructions the processor has ("
      << simd_level_name(processor_simd_level()) << " and below), forced in turn within one run: µs per frame "
      << "(per-thread CPU time, the median of " << rounds << " rounds taking the cases in a random order each "
      << "round) and the form the level takes; the last column is the lowest level's time over the best's.\n\n"
      << "| engine | view |";
  for (const SimdLevel level : levels) out << ' ' << simd_level_name(level) << " |";
  out << " lowest / best |\n|---|---|";
  for (std::size_t k = 0; k <= levels.size(); ++k) out << "---|";
  out << '\n';
  for (std::size_t k = 0; k < cases.size(); k += levels.size()) {
    out << "| " << cases[k].engine->key << ' ' << cases[k].engine->name << " | " << cases[k].view->title << " |";
    for (std::size_t l = 0; l < levels.size(); ++l) {
      char cell[96];
      std::snprintf(cell, sizeof cell, " %.2f (%s) |", cases[k + l].median(), cases[k + l].form.c_str());
      out << cell;
    }
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, " %.2f× |\n", cases[k].median() / cases[k + levels.size() - 1].median());
    out << ratio;
  }
  return out.str();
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
  const std::string text = table(rounds);
  std::cout << text << std::flush;
  if (!out_path.empty()) {
    std::ofstream file(out_path);
    file << text;
    if (!file) {
      std::fprintf(stderr, "engine_levels: cannot write %s\n", out_path.c_str());
      return 1;
    }
  }
  std::fflush(nullptr);
  dos_exit(0);
}
