// twirllab --report: the accuracy report's views for every engine and each added one,
// pixels off the exact mapping and time per frame from one run of interleaved rounds.
#pragma once

#include <vector>

#include "lab/panels.h"
#include "lab/user_engine.h"

// Tab-separated with tsv (engine, scale, angle, pixels off, µs), else a table; the
// worst view of each added engine as a difference picture, twirllab-NAME-worst.png in
// the current folder, drawn from picture (nullptr: the test card). Returns the exit
// code: 0, or 3 when an added engine crashed or did what it must not.
int lab_report(const std::vector<LabEngine>& built_in, const std::vector<UserEngine>& added, bool tsv,
               const char* picture);

// The views the report and the live lab's trial of an added engine go through: the
// accuracy report's 216, then the views of keys Y and Z, scale 0 and a reversed one.
std::vector<TrialView> trial_views();
