// The compact prototyper: start-up, the remembered-key loop and shutdown.
#pragma once

#include <cstdint>

// The whole of TWIRLITE; returns its exit code.
int twirlite_main(int argc, char** argv);

// The post-filter of one frame as the loop runs it: 2 bilinear, 3 trilinear,
// 4 hyperlinear over the 199 columns of this program's wider window; any other
// value none.
void smooth(std::int16_t smoothing);

// The loop's view as the program starts it: the start angle, speed and scale,
// with the filter given.
void twirlite_start_view(std::int16_t smoothing);
// One pass of the loop after its keys: the readout, FixedRotateScale, the filter,
// the copy to the frame buffer and the turn.
void twirlite_pass();
