// Which texel each window pixel takes, for the benchmark's peers and the accuracy report.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// A texel, or black when x is -1.
struct Texel {
  int x;
  int y;
  bool operator==(const Texel&) const = default;
};
inline constexpr Texel black_texel{-1, -1};

// 200 rows of 200 window pixels, row by row.
using TexelMap = std::vector<Texel>;

// Draws the 200x200 window into out (row by row, 200 bytes a row) from the picture in the
// global texture.
using WindowDraw = std::function<void(std::uint8_t* out)>;

// Three drawings, from pictures that hold the column's low 7 bits, its high bits and the row,
// each plus 1 so that only black is 0. texture is restored afterwards.
TexelMap texel_map(const WindowDraw& draw);

// The mapping itself, per pixel in extended precision and truncated, as the truncating
// engines mean it: pixel (j, i) at dx = j - 100, dy = i - 100 takes
//   tx = 160 + scale * (cos(angle) dx - sin(angle) dy),  ty = 100 + scale * (sin(angle) dx + cos(angle) dy)
// when 0 <= tx < 320 and 0 <= ty < 200, else black. Rounded: tx and ty rounded to the
// nearest texel first, ties to even, and inside when the rounded indices are (the meaning
// of the engine that rounds).
TexelMap exact_texels(float scale, float angle, bool rounded = false);

// Window pixels whose texels differ.
int differing(const TexelMap& a, const TexelMap& b);

// An engine of the table drawn into out: its window, columns 60..259 of composite.
WindowDraw engine_window(void (*engine)(float, float), float scale, float angle);
