// Powers on the stand-in machine: called first in each program's main, before
// anything of the program runs. A bad TWIRL_* setting ends the process here with
// one line on standard error and exit code 64.
#pragma once

void machine_start();

// The loop tells the machine, once a pass, which engine and filter it runs (the
// filter nullptr for none): the titles show them and the machine's pace goes by
// them. Frames and texts do not change.
void machine_status(const char* engine, const char* filter);
