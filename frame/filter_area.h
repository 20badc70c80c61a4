// Where the filters work and what they read, shared by the plain forms and the fast
// ones so that both walk exactly the same area. Internal to frame/.
#pragma once

#include "frame/frame.h"

namespace filter_area {

// Rows 1..198 and, for bilinear and trilinear, columns 61..258: every neighbour of a
// processed pixel then lies inside the window, so no step needs a bounds test.
constexpr int first_row = 1;
constexpr int first_column = window_left + 1;
constexpr int processed_rows = window_rows - 2;                       // 198
constexpr int processed_columns = window_columns - 2;                 // 198
constexpr int max_columns = window_columns - 1;                       // 199, the compact program's
constexpr int first_pixel = first_row * screen_width + first_column;  // byte 381

// The neighbours, as distances from the running position.
constexpr int above_left = -screen_width - 1;
constexpr int above = -screen_width;
constexpr int above_right = -screen_width + 1;
constexpr int left = -1;
constexpr int right = 1;
constexpr int below_left = screen_width - 1;
constexpr int below = screen_width;
constexpr int below_right = screen_width + 1;

}  // namespace filter_area
