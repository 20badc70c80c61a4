// The engines as the accuracy report and the ladder's charts see them: every engine of the
// engine table and, where it is built, the compact program's FixedRotateScale, each as
// something that draws the window for a view (the report's views are ladder/ladder_views.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frame/fast_paths.h"

struct ReportEngine {
  std::string key;
  std::string name;
  void (*draw)(float, float);                   // what the program runs
  void (*reference)(float, float);              // the plain form (the same for an engine without a faster one)
  const char* (*form)(float, float) = nullptr;  // the form draw takes at a view, as engine_form says
};

// The levels of instructions below the one in force (TWIRL_SIMD) at which the engine takes
// another form than its plain one and than the selected one at the view, lowest first: what the benchmarks and the
// ladder's charts measure beside the selected form, each level forced in turn.
std::vector<SimdLevel> lower_levels(const ReportEngine& e, float scale, float angle);

std::vector<ReportEngine> report_engines();

// Median time per frame, in microseconds, of every function at one view: rounds of a few
// frames each, the functions taking turns, after a warm-up.
std::vector<double> frame_times(const std::vector<void (*)(float, float)>& list, float scale, float angle,
                                int rounds = 31, int frames = 10);

// Time per call, in microseconds, of every function: rounds of `calls` calls each, the
// functions taking turns, after a warm-up of 20 calls each; the median of the rounds, or
// with `fastest` the fastest round.
std::vector<double> interleaved_times(const std::vector<std::function<void()>>& list, int rounds, int calls,
                                      bool fastest = false);
