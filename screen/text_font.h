// Text on a graphics screen in the machine's own small font: 5x7 glyphs in cells of
// 6x8 pixels, for printable ASCII, the micro sign and the degree sign. No font library, no files.
#pragma once

#include <cstdint>

constexpr int text_cell_width = 6;
constexpr int text_cell_height = 8;

// Draws UTF-8 text with its top-left corner at (x, y) on a screen of width x height
// 8-bit pixels, row by row: the lit pixels take colour, the others keep what they hold.
// Anything off the screen is left out; a character the font lacks shows as '?'.
// Returns the column after the last cell.
int draw_text(std::uint8_t* screen, int width, int height, int x, int y, const char* text, std::uint8_t colour);

// The width in pixels that draw_text gives text.
int text_width(const char* text);
