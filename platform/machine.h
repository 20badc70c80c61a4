// Powers on the stand-in machine: called first in each program's main, before
// anything of the program runs. A bad TWIRL_* setting ends the process here with
// one line on standard error and exit code 64.
#pragma once

#include "platform/pc_types.h"

void machine_start();

// The loop tells the machine, once a pass, which engine and filter it runs and the facts
// of each the pace takes: the titles show them and the machine's pace goes by them.
// Frames and texts do not change.
void machine_status(const RunStatus& run);
