// The engines as the accuracy report and the ladder's charts see them: every engine of the
// engine table and, where it is built, the compact program's FixedRotateScale, each as
// something that draws the window for a view; and the report's views.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ReportEngine {
  std::string key;
  std::string name;
  void (*draw)(float, float);       // what the program runs
  void (*reference)(float, float);  // the plain form (the same for an engine without a faster one)
};

std::vector<ReportEngine> report_engines();

struct ReportView {
  float scale;
  float angle;
};

// 24 angles through a full turn (15-degree steps, 0.0123 rad off the round values, so that
// no view is a special case) at scales 0.25, 0.5, 0.75, 1, 1.05, 1.5, 2, 3 and 4.
std::vector<ReportView> report_views();

// Median time per frame, in microseconds, of every function at one view: rounds of a few
// frames each, the functions taking turns, after a warm-up.
std::vector<double> frame_times(const std::vector<void (*)(float, float)>& list, float scale, float angle,
                                int rounds = 31, int frames = 10);

// Median time per call, in microseconds, of every function: rounds of `calls` calls each,
// the functions taking turns, after a warm-up of 20 calls each.
std::vector<double> interleaved_times(const std::vector<std::function<void()>>& list, int rounds, int calls);
