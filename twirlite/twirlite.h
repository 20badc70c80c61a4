// The compact prototyper: start-up, the remembered-key loop and shutdown.
#pragma once

#include <cstdint>

// The whole of TWIRLITE; returns its exit code.
int twirlite_main(int argc, char** argv);

// The loop's view as the program starts it: the start angle, speed and scale,
// with the filter given (a row of frame/'s filter table, or no_filter). The loop runs
// the filters over this program's window, one column wider (run_filter's compact form).
void twirlite_start_view(std::int16_t smoothing);
// One pass of the loop after its keys: the readout, FixedRotateScale, the filter,
// the copy to the frame buffer and the turn.
void twirlite_pass();
