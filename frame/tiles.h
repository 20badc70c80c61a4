// Inside frame/ only: what the two renderings of the per-pixel engines' blocks share, the
// portable one (fast_engines_tiles.cpp) and AVX-512's (engines_avx512.cpp): the blocks'
// tables. (The 16.16 engines' span tiles have frame/span_tiles.h.)
#pragma once

#include <cstdint>

#include "frame/engine_math.h"
#include "frame/fast_kernels.h"
#include "frame/frame.h"

constexpr int tile = 8;
constexpr int tiles_across = window_columns / tile;  // 25
constexpr int tiles_down = window_rows / tile;       // 25
static_assert(tiles_across * tile == window_columns && tiles_down * tile == window_rows);

// A block wholly inside the picture: the table that holds its texels, or rows 0 where they
// spread wider than sixteen columns or rows. The corner (an offset in the picture) is the
// lowest X and Y, held where sixteen columns and the table's rows stay inside the picture;
// most blocks at scales up to about 1 read eight rows or fewer, which one permute holds.
struct BlockTable {
  int corner, rows;
};

inline BlockTable block_table(const std::uint16_t* offset, const BlockCorners& corners) {
  const auto x_of = [](int at) { return at % screen_width; };
  const auto y_of = [](int at) { return at / screen_width; };
  const int x_low = x_of(offset[corners.x_low]), x_high = x_of(offset[corners.x_high]);
  const int y_low = y_of(offset[corners.y_low]), y_high = y_of(offset[corners.y_high]);
  if (x_high - x_low >= 16 || y_high - y_low >= 16) return {0, 0};
  const int x0 = x_low > screen_width - 16 ? screen_width - 16 : x_low;
  const int y0 = y_low > screen_height - 16 ? screen_height - 16 : y_low;
  return {y0 * screen_width + x0, y_high - y0 < 8 ? 8 : 16};
}

// 16 (Y - Y0) + (X - X0) from an offset less the table's corner, 320 (Y - Y0) + (X - X0) with
// both differences below 16: 205 / 2^16 is 1/320 within a part in 1,000, which keeps the
// quotient exact there. In 16 bits, as the byte permutes' form takes it.
inline unsigned block_index_of(std::uint16_t d) {
  const unsigned dy = (unsigned{d} * 205u) >> 16;
  return (d - dy * (screen_width - 16)) & 0xFF;
}

// Bit k of bits as byte k of the result, 0xFF where it is set: the byte copied to every
// byte, each keeping its own bit, which adding 0x7F carries to its top bit.
inline std::uint64_t byte_mask(std::uint8_t bits) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  const std::uint64_t own = (bits * ones) & 0x8040201008040201;
  return (((own + 0x7F * ones) >> 7) & ones) * 0xFF;
}
