#pragma once

#include <cstdint>

#include "frame/filters.h"

// The whole of the full prototyper; returns its exit code.
int pixtwirl_main(int argc, char** argv);

// Exit codes. The normal end by Escape is 1, as the program has always ended; each
// way of not getting there has a code of its own, so `pixtwirl holidy.bmp && next`
// stops at the typo. The shortage of memory is out_of_memory_exit (screen/).
inline constexpr int pixtwirl_normal_exit = 1;
inline constexpr int pixtwirl_usage_exit = 2;             // no picture named, or more than one
inline constexpr int pixtwirl_missing_picture_exit = 66;  // the picture cannot be opened

// What the loop carries from one pass to the next.
struct PixtwirlLoop {
  float angle;
  float angle_v;
  float scale;
  std::int16_t engine;     // row of the engine table
  std::int16_t smoothing;  // row of the filter table, or no_filter
  std::int32_t frames;     // since the overlay last showed the count
};

// As the program starts the loop: turning by -pi/128 a frame from pi/256, at 1.05.
inline constexpr PixtwirlLoop pixtwirl_start{0.012271847f, -0.024543693f, 1.05f, 0, no_filter, 0};

// One pass of the loop after its key test: the engine, the filter, the copy to
// the frame buffer, the turn, the frame count and, once a second, the overlay.
void pixtwirl_pass(PixtwirlLoop& loop);
