// twirllab --report: the accuracy report's views for every engine and each added one,
// pixels off the exact mapping and time per frame from one run of interleaved rounds.
#pragma once

#include <string>
#include <vector>

#include "lab/panels.h"
#include "lab/user_engine.h"

struct ReportOptions {
  bool tsv = false;               // tab-separated, its first line the columns' names; else a table
  int rounds = 21;                // timed draws per view and engine (fewer for a slow engine)
  std::string against;            // an engine whose texels the others are counted against too
  std::string chart;              // FILE.png or FILE.svg: time and pixels off over the views
  std::string baseline;           // an earlier --tsv report: each row's time as a ratio to it
  const char* picture = nullptr;  // nullptr: the test card
};

// The worst view of each added engine as a difference picture, twirllab-NAME-worst.png in
// the current folder. Returns the exit code: 0; 3 when an added engine crashed or did
// what it must not; 74 when an output could not be written; 1 or 64 for bad input.
int lab_report(const std::vector<LabEngine>& built_in, const std::vector<UserEngine>& added,
               const ReportOptions& options);
