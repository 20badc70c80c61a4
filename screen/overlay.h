// The frames-per-second overlay in the top-left corner of composite, left of the engines'
// window: the label FPS in rows 8..15, columns 0..23, and above it the last count in six
// 8-pixel cells, rows 0..7, columns 0..47. White (255) on black.
#pragma once

#include <cstdint>

// Once per run, after clearcomposite: turns the digit font into pixel values and draws
// the label. A second call would blank the font, which it converts in place.
void setup_fps();

// Draws fps left-aligned from column 0 and blanks the rest of the six cells. Counts above
// 999,999 show as 999999 and negative ones as 0; nothing outside the cells is written.
void print_fps(std::int32_t fps);
