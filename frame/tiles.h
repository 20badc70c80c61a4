// Inside frame/ only: what the two renderings of the tiles share, the portable one
// (fast_engines_tiles.cpp, whose opening tells the method) and AVX-512's (engines_avx512.cpp):
// a 16.16 view's tiles and their tables, and the per-pixel engines' blocks' tables.
#pragma once

#include <cstdint>

#include "frame/engine_math.h"
#include "frame/fast_kernels.h"
#include "frame/frame.h"

constexpr int tile = 8;
constexpr int tiles_across = window_columns / tile;  // 25
constexpr int tiles_down = window_rows / tile;       // 25
static_assert(tiles_across * tile == window_columns && tiles_down * tile == window_rows);

// What every tile of a view shares.
struct TileView {
  std::uint32_t sinas, cosas, xc, yc;
  // The offsets, from a tile's first pixel, of the sums at its lowest and highest corners.
  std::uint32_t low_x, high_x, low_y, high_y;
  int rows;  // of the table: 8 or 16
};

// |step| * 7 in 16.16, exactly.
inline std::int64_t reach_of(const FixedSteps& st) {
  const std::int64_t c = st.cosas < 0 ? -st.cosas : st.cosas;
  const std::int64_t s = st.sinas < 0 ? -st.sinas : st.sinas;
  return 7 * (c + s);
}

inline TileView tile_view(const FixedSteps& st) {
  const auto s = static_cast<std::int32_t>(st.sinas), c = static_cast<std::int32_t>(st.cosas);
  const auto lo = [](std::int32_t v) { return v < 0 ? v : 0; };
  const auto hi = [](std::int32_t v) { return v > 0 ? v : 0; };
  // x moves by sinas down the tile and cosas along it, y by cosas down and -sinas along.
  const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  return {u(s),
          u(c),
          static_cast<std::uint32_t>(st.xc),
          static_cast<std::uint32_t>(st.yc),
          u(lo(7 * s) + lo(7 * c)),
          u(hi(7 * s) + hi(7 * c)),
          u(lo(7 * c) + lo(-7 * s)),
          u(hi(7 * c) + hi(-7 * s)),
          reach_of(st) < 7 * 65536 ? 8 : 16};
}

// A tile's place against the picture, and its table's corner.
enum class TileKind { outside, inside, edge };

struct TilePlace {
  TileKind kind;
  int x0, y0;
};

inline int integer_part(std::uint32_t sum) { return static_cast<std::int32_t>(sum) >> 16; }

inline TilePlace place_tile(const TileView& v, std::uint32_t bx, std::uint32_t by) {
  const int x_low = integer_part(bx + v.low_x), x_high = integer_part(bx + v.high_x);
  const int y_low = integer_part(by + v.low_y), y_high = integer_part(by + v.high_y);
  if (x_high < 0 || x_low >= screen_width || y_high < 0 || y_low >= screen_height) return {TileKind::outside, 0, 0};
  const bool inside = x_low >= 0 && x_high < screen_width && y_low >= 0 && y_high < screen_height;
  const int last_x0 = screen_width - 16, last_y0 = screen_height - v.rows;
  const int x0 = x_low < 0 ? 0 : x_low > last_x0 ? last_x0 : x_low;
  const int y0 = y_low < 0 ? 0 : y_low > last_y0 ? last_y0 : y_low;
  return {inside ? TileKind::inside : TileKind::edge, x0, y0};
}

// Pixel (i, j)'s index into its tile's table from its sums less the table's corner: for a
// texel inside the picture both differences are below sixteen texels, and whatever lies
// below them is dropped; other pixels find some byte of the table, which is then masked.
inline unsigned table_index(std::uint32_t vx, std::uint32_t vy) { return ((vy >> 12) & 0xF0) | ((vx >> 16) & 0x0F); }

inline bool texel_inside(std::uint32_t x, std::uint32_t y) {
  return (x >> 16) < static_cast<std::uint32_t>(screen_width) && (y >> 16) < static_cast<std::uint32_t>(screen_height);
}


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
