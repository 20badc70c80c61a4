// Inside frame/ only: what the per-pixel engines' forms share, the portable ones
// (fast_engines_float.cpp) and those of each instruction set (engines_*.cpp): how a view
// can be taken (per_pixel_view), the exact evaluation of a coordinate, and the aligned
// form's lines.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame/fast_kernels.h"
#include "frame/frame.h"

// How the per-pixel engines can take a view. Every value MathematicalRotateScale or
// PipelinedFloatingRotateScale forms on the way to a coordinate, from cosas, sinas, the whole
// offsets dx, dy (|dx|, |dy| <= 100) and the centre constants, is a whole multiple of u, the
// smallest unit in the last place among those floats, and none exceeds
// reach = 100 * (|cosas| + |sinas|) + 160 in size.
// - doubles: reach below 2^52 u (a bit to spare). A double holds each value exactly, as the
//   64-bit extended form does, and both round the one exact value once.
// - integers: reach below 2^62 u. The extended form still holds each exactly, a double no
//   longer does, a 64-bit count of u does. This is the case of the quarter turns, where one
//   of the two steps is tiny beside the other.
// - plain: beyond that (enormous or vanishing scales, non-finite values) the extended form
//   may round on the way, and the plain form draws the view.
enum class PerPixel { doubles, integers, plain };

struct PerPixelView {
  PerPixel kind;
  int shift;   // u = 2^-shift
  float unit;  // u itself
  // The view's floats, and the same as counts of u.
  float cosas, sinas, centre_x, centre_y;
  std::int64_t cos_u, sin_u, centre_x_u, centre_y_u;
  // The smaller step moves a coordinate less than a quarter texel along the 199 steps of a
  // row or column: see the aligned form.
  bool aligned;
};

// How the per-pixel engines take a view of these trig values and centre (fast_engines_float.cpp).
PerPixelView per_pixel_view(const FloatTrig& trig, float centre_x, float centre_y);

// The texel index a coordinate takes, from its exact value n u, or -1 where it is outside
// [0, limit): rounded to float and truncated (MathematicalRotateScale), or rounded to the
// nearest whole number, ties to even, and tested so (PipelinedFloatingRotateScale).
template <bool rounded>
inline int exact_index(std::int64_t n, const PerPixelView& v, int limit) {
  const int shift = v.shift;
  if constexpr (rounded) {
    // (n + half - 1 + the last whole bit) / 2^shift, rounded down, is the nearest whole
    // number, ties to the even one; |n| < 2^62 and half < 2^55 keep it inside 64 bits.
    const auto odd = static_cast<std::int64_t>((static_cast<std::uint64_t>(n) >> shift) & 1);
    const std::int64_t m = n + ((std::int64_t{1} << (shift - 1)) - 1) + odd;
    if (m < 0 || (m >> shift) >= limit) return -1;
    return static_cast<int>(m >> shift);
  } else {
    // The conversion rounds once, to nearest; the power of two then scales it exactly (u is
    // at least 2^-56, far from float's smallest normal). n < 0 stays below 0.
    const float f = static_cast<float>(n) * v.unit;
    if (!(f >= 0.0f && f < static_cast<float>(limit))) return -1;
    return static_cast<int>(f);
  }
}

// Window pixel (x, y)'s texel offset in any integer view, or -1 where it is outside.
template <bool rounded>
inline int exact_offset(const PerPixelView& v, int x, int y) {
  const std::int64_t dx = x - 100, dy = y - 100;
  const int X = exact_index<rounded>(dx * v.cos_u - dy * v.sin_u + v.centre_x_u, v, screen_width);
  const int Y = exact_index<rounded>(dx * v.sin_u + dy * v.cos_u + v.centre_y_u, v, screen_height);
  return X >= 0 && Y >= 0 ? Y * screen_width + X : -1;
}

// The aligned form. Along a row or a column, a coordinate moves by the smaller step at each
// pixel, less than a quarter texel in all; its index changes only where the value crosses a
// boundary (a whole number, give or take the float rounding, or a half for the rounding
// engine), and those lie nearly a texel apart. So each coordinate takes at most two values
// along a line: the value at its first pixel up to some turning point, the value at its
// last one from there on, found by halving with the exact evaluation. One coordinate is
// such a line along each row, the other down each column; a pixel adds the two.
constexpr std::int32_t outside = 1 << 20;  // any sum with it is past the picture

struct Line {
  std::int32_t first, last;  // as offsets: X, or Y * 320; outside where outside
  int turn;                  // the first of the 200 positions that takes last
};

template <bool rounded>
Line line_of(std::int64_t start, std::int64_t step, const PerPixelView& v, int limit, std::int32_t stride) {
  const auto value = [&](int k) {
    const int index = exact_index<rounded>(start + k * step, v, limit);
    return index < 0 ? outside : index * stride;
  };
  Line line{value(0), value(199), 0};
  if (line.first == line.last) return line;
  int low = 0, high = 199;  // low takes first, high last
  while (high - low > 1) {
    const int mid = (low + high) / 2;
    (value(mid) == line.first ? low : high) = mid;
  }
  line.turn = high;
  return line;
}

struct AlignedLines {
  Line rows[window_rows];                                 // the coordinate that is a line along each row
  alignas(32) std::int32_t column_first[window_columns];  // the other, down each column
  alignas(32) std::int32_t column_last[window_columns];
  alignas(32) std::int32_t column_turn[window_columns];
};

template <bool rounded>
void aligned_lines(const PerPixelView& v, AlignedLines& lines) {
  // tx = dx cosas - dy sinas + centre_x, ty = dx sinas + dy cosas + centre_y. With cosas the
  // small step (the quarter turns) tx hardly moves along a row and ty down a column; with
  // sinas the small one, the other way round.
  const bool cos_small = std::fabs(v.cosas) <= std::fabs(v.sinas);
  const std::int64_t small = cos_small ? v.cos_u : v.sin_u;
  for (int y = 0; y < window_rows; ++y) {
    const std::int64_t dy = y - 100;
    lines.rows[y] =
        cos_small
            ? line_of<rounded>(-100 * v.cos_u - dy * v.sin_u + v.centre_x_u, small, v, screen_width, 1)
            : line_of<rounded>(-100 * v.sin_u + dy * v.cos_u + v.centre_y_u, small, v, screen_height, screen_width);
  }
  for (int x = 0; x < window_columns; ++x) {
    const std::int64_t dx = x - 100;
    const Line line =
        cos_small ? line_of<rounded>(dx * v.sin_u - 100 * v.cos_u + v.centre_y_u, small, v, screen_height, screen_width)
                  : line_of<rounded>(dx * v.cos_u + 100 * v.sin_u + v.centre_x_u, -small, v, screen_width, 1);
    lines.column_first[x] = line.first;
    lines.column_last[x] = line.last;
    lines.column_turn[x] = line.turn;
  }
}

// One row's offsets and masks from the lines; plain C++, which the AVX2 build of the same
// loop below turns into vector code.
inline void aligned_row(const AlignedLines& lines, int y, std::uint16_t* offset, std::uint8_t* mask) {
  const Line row = lines.rows[y];
  for (int x = 0; x < window_columns; ++x) {
    const std::int32_t across = x < row.turn ? row.first : row.last;
    const std::int32_t down = y < lines.column_turn[x] ? lines.column_first[x] : lines.column_last[x];
    const std::int32_t at = across + down;
    const bool inside = at < frame_bytes;
    offset[x] = static_cast<std::uint16_t>(inside ? at : 0);
    mask[x] = inside ? 0xFF : 0;
  }
}

template <bool rounded>
[[gnu::always_inline]] inline void aligned_frame(const PerPixelView& v) {
  AlignedLines lines;
  aligned_lines<rounded>(v, lines);
  alignas(32) std::uint16_t offset[window_columns];
  alignas(32) std::uint8_t mask[window_columns];
  for (int y = 0; y < window_rows; ++y) {
    aligned_row(lines, y, offset, mask);
    fetch_row(composite + y * screen_width + window_left, texture, offset, mask);
  }
}
