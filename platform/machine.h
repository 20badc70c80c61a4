// Powers on the stand-in machine: called first in each program's main, before
// anything of the program runs. A bad TWIRL_* setting ends the process here with
// one line on standard error and exit code 64.
#pragma once

void machine_start();
