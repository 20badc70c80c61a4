// Inside frame/ (and its benchmark web/tiles_kernel_bench.cpp): the 16.16 engines by
// sixteen-pixel tiles for WebAssembly SIMD, the level wasm's tile form (engines_wasm_tiles.cpp
// chooses the shape and registers it), for the views whose tiles of some shape read at most
// eight rows of the picture.
//
// The window is cut into tiles of sixteen pixels, 16x1, 8x2, 4x4 or 2x8 (columns by rows),
// one shape for the whole view. The texels a tile reads lie within sixteen columns and R rows
// of the picture, R fixed by the spread of its Y sums; each of those rows is one 16-byte load,
// and pixel p's texel is byte X - X0 of row Y - Y0. With idx = 16 (Y - Y0) + (X - X0), row r
// gives it by i8x16.swizzle with idx - 16r, which is 16 or more (0 from the swizzle) for a
// pixel of any other row; the R lookups or'd together are the tile. Two tiles side by side
// are stored together (rows of 2W bytes), and the view takes the shape that costs least by
// engines_wasm_tiles.cpp's weights for its R.
//
// The sums are the plain stepping's: pixel p of the tile whose first pixel sums to bx lies at
// bx + off[p] (mod 2^32), off[p] the same for every tile of the view. Narrow, the sums stay in
// the signed range, so each coordinate's integer part is lowest and highest at two corners of
// the tile, the same two for every tile. Taken from the lowest corner a, pixel p's X less a's
// is d[p]'s integer part plus the carry of a's fraction and d[p]'s, and that carry is one
// 16-bit comparison of a's fraction with 65535 less d[p]'s, a per-view threshold: idx comes
// from sixteen-bit lanes and bytes, no 32-bit sums. a's fraction steps from tile to tile by
// the tile's step mod 2^16, one vector addition.
//
// A tile whose rows start inside the picture (X0 = a's X at most 304, Y0 = a's Y at most
// 200 - R) is looked up as it comes. Any other tile takes the corners' test: wholly outside
// it is 0 and loads nothing; else its rows are held inside the picture (X0 and Y0 clamped,
// which every inside texel's row and column still lie in), and where the tile crosses the
// picture's edge the plain inside test of each pixel from its 32-bit sums sets idx to 255,
// which no row's lookup finds. Nothing is read outside the picture.
//
// Every form reads texel Y*320 + X where the plain forms read y320[Y] + X: the table holds
// exactly those offsets for as long as either program runs.
#pragma once

#include <wasm_simd128.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "frame/engine_math.h"
#include "frame/frame.h"

// Each file that includes it has its own copy (an unnamed namespace): drawn from one call
// site, the kernels inline as the measured ones do.
namespace wasm_tiles {
namespace {


constexpr int max_rows = 8;

struct TilePlan {
  int width, rows;  // rows: R, 0 where the shape reads more than max_rows
  std::int64_t sinas, cosas;
  std::uint32_t low_x, high_x, low_y, high_y;  // the lowest and highest corners from the first pixel
  // d[p], pixel p's sums less the lowest corner's: the integer parts as 16 Y + X (mod 256),
  // and 65535 less the fractions, biased by 0x8000 for the signed comparison.
  alignas(16) std::uint8_t k[16];
  alignas(16) std::int16_t thr_x[16], thr_y[16];
  alignas(16) std::uint32_t off_x[16], off_y[16];  // from the tile's first pixel
};

TilePlan plan_for(const FixedSteps& st, int width) {
  const int height = 16 / width;
  TilePlan p{};
  p.width = width;
  p.sinas = st.sinas;
  p.cosas = st.cosas;
  const std::int64_t s = st.sinas, c = st.cosas;
  std::int64_t lx = std::numeric_limits<std::int64_t>::max(), hx = std::numeric_limits<std::int64_t>::min();
  std::int64_t ly = lx, hy = hx;
  for (const int i : {0, height - 1})
    for (const int j : {0, width - 1}) {
      const std::int64_t x = i * s + j * c, y = i * c - j * s;
      lx = std::min(lx, x), hx = std::max(hx, x), ly = std::min(ly, y), hy = std::max(hy, y);
    }
  // Below fifteen texels across, a tile's X parts lie within sixteen columns.
  if (hx - lx >= 15 * 65536) return p;
  const std::int64_t rows = ((hy - ly + 65535) >> 16) + 1;
  if (rows > max_rows) return p;
  p.rows = static_cast<int>(rows);
  p.low_x = static_cast<std::uint32_t>(lx), p.high_x = static_cast<std::uint32_t>(hx);
  p.low_y = static_cast<std::uint32_t>(ly), p.high_y = static_cast<std::uint32_t>(hy);
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j) {
      const int q = i * width + j;
      const std::int64_t ox = i * s + j * c, oy = i * c - j * s;
      p.off_x[q] = static_cast<std::uint32_t>(ox), p.off_y[q] = static_cast<std::uint32_t>(oy);
      const auto dx = static_cast<std::uint32_t>(ox - lx), dy = static_cast<std::uint32_t>(oy - ly);
      p.k[q] = static_cast<std::uint8_t>((dx >> 16) + 16 * (dy >> 16));
      p.thr_x[q] = static_cast<std::int16_t>((0xFFFF - (dx & 0xFFFF)) ^ 0x8000);
      p.thr_y[q] = static_cast<std::int16_t>((0xFFFF - (dy & 0xFFFF)) ^ 0x8000);
    }
  return p;
}

// The plan's shape of tiles, columns 60..259 of rows 0..199 of composite.
inline int integer_part(std::uint32_t v) { return static_cast<std::int32_t>(v) >> 16; }

// Two tiles side by side, a to the left of b.
template <int W>
inline void store_pair(std::uint8_t* dest, v128_t a, v128_t b) {
  if constexpr (W == 8) {
    wasm_v128_store(dest, wasm_i64x2_shuffle(a, b, 0, 2));
    wasm_v128_store(dest + screen_width, wasm_i64x2_shuffle(a, b, 1, 3));
  } else if constexpr (W == 4) {
    const v128_t top = wasm_i32x4_shuffle(a, b, 0, 4, 1, 5), bottom = wasm_i32x4_shuffle(a, b, 2, 6, 3, 7);
    wasm_v128_store64_lane(dest, top, 0);
    wasm_v128_store64_lane(dest + screen_width, top, 1);
    wasm_v128_store64_lane(dest + 2 * screen_width, bottom, 0);
    wasm_v128_store64_lane(dest + 3 * screen_width, bottom, 1);
  } else {
    const v128_t top = wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
    const v128_t bottom = wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
    wasm_v128_store32_lane(dest, top, 0);
    wasm_v128_store32_lane(dest + screen_width, top, 1);
    wasm_v128_store32_lane(dest + 2 * screen_width, top, 2);
    wasm_v128_store32_lane(dest + 3 * screen_width, top, 3);
    wasm_v128_store32_lane(dest + 4 * screen_width, bottom, 0);
    wasm_v128_store32_lane(dest + 5 * screen_width, bottom, 1);
    wasm_v128_store32_lane(dest + 6 * screen_width, bottom, 2);
    wasm_v128_store32_lane(dest + 7 * screen_width, bottom, 3);
  }
}

// Where each pixel of a tile is inside the picture (0xFF) or not (0), as the plain stepping
// tests it: X in the low and Y in the high half of each lane, inside exactly when neither
// half exceeds its last texel read unsigned.
inline v128_t inside_mask(const TilePlan& p, std::uint32_t bx, std::uint32_t by) {
  const v128_t x0 = wasm_i32x4_splat(static_cast<int>(bx)), y0 = wasm_i32x4_splat(static_cast<int>(by));
  const v128_t limit = wasm_i32x4_splat((199 << 16) | 319);
  const v128_t high = wasm_i32x4_splat(static_cast<int>(0xFFFF0000u));
  v128_t in[4];
  for (int q = 0; q < 4; ++q) {
    const v128_t x = wasm_i32x4_add(x0, wasm_v128_load(p.off_x + 4 * q));
    const v128_t y = wasm_i32x4_add(y0, wasm_v128_load(p.off_y + 4 * q));
    const v128_t parts = wasm_v128_or(wasm_u32x4_shr(x, 16), wasm_v128_and(y, high));
    in[q] = wasm_i32x4_eq(wasm_u16x8_sub_sat(parts, limit), wasm_i32x4_splat(0));
  }
  return wasm_i8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(in[0], in[1]), wasm_i16x8_narrow_i32x4(in[2], in[3]));
}

// The R rows from row, looked up by idx.
template <int R>
inline v128_t look_up(const std::uint8_t* row, v128_t idx) {
  v128_t texels = wasm_i8x16_swizzle(wasm_v128_load(row), idx);
  const v128_t sixteen = wasm_i8x16_splat(16);
#pragma clang loop unroll(full)
  for (int r = 1; r < R; ++r) {
    idx = wasm_i8x16_sub(idx, sixteen);
    texels = wasm_v128_or(texels, wasm_i8x16_swizzle(wasm_v128_load(row + r * screen_width), idx));
  }
  return texels;
}

// A tile that is not looked up as it comes: outside, across the edge, or with rows held.
template <int R>
v128_t edge_tile(const TilePlan& p, const std::uint8_t* tex, std::uint32_t bx, std::uint32_t by, v128_t idx) {
  const int x_low = integer_part(bx + p.low_x), y_low = integer_part(by + p.low_y);
  const int x_high = integer_part(bx + p.high_x), y_high = integer_part(by + p.high_y);
  if (x_high < 0 || x_low >= screen_width || y_high < 0 || y_low >= screen_height) return wasm_i32x4_splat(0);
  const int x0 = std::clamp(x_low, 0, screen_width - 16), y0 = std::clamp(y_low, 0, screen_height - R);
  idx = wasm_i8x16_add(idx, wasm_i8x16_splat(static_cast<std::int8_t>(x_low - x0 + 16 * (y_low - y0))));
  if (x_low < 0 || x_high >= screen_width || y_low < 0 || y_high >= screen_height)
    idx = wasm_v128_or(idx, wasm_v128_not(inside_mask(p, bx, by)));
  return look_up<R>(tex + y0 * screen_width + x0, idx);
}

template <int W, int R>
void draw_tiles(const TilePlan& p, const FixedSteps& st) {
  constexpr int H = 16 / W;
  const std::uint8_t* const tex = texture;
  const FixedWords words = fixed_words(st);
  const std::uint32_t s = words.sinas, c = words.cosas;
  const v128_t k = wasm_v128_load(p.k);
  const v128_t tx_lo = wasm_v128_load(p.thr_x), tx_hi = wasm_v128_load(p.thr_x + 8);
  const v128_t ty_lo = wasm_v128_load(p.thr_y), ty_hi = wasm_v128_load(p.thr_y + 8);
  const v128_t sixteen = wasm_i8x16_splat(16);
  // Held apart from the plan: the stores of bytes could alias it, and it would be read anew.
  const std::uint32_t low_x = p.low_x, low_y = p.low_y;
  const v128_t step_fx = wasm_i16x8_splat(static_cast<std::int16_t>(W * c));
  const v128_t step_fy = wasm_i16x8_splat(static_cast<std::int16_t>(0u - W * s));
  // 16x1 tiles leave eight columns a row: one tile more, of which eight pixels are stored.
  constexpr int across = (window_columns + W - 1) / W;
  for (int ti = 0; ti < window_rows / H; ++ti) {
    const auto i0 = static_cast<std::uint32_t>(ti * H);
    std::uint32_t bx = words.xc + i0 * s;
    std::uint32_t by = words.yc + i0 * c;
    std::uint8_t* dest = composite + i0 * screen_width + window_left;
    v128_t fx = wasm_i16x8_splat(static_cast<std::int16_t>((bx + low_x) ^ 0x8000));
    v128_t fy = wasm_i16x8_splat(static_cast<std::int16_t>((by + low_y) ^ 0x8000));
    // The next tile of the row, its sums moved on to the one after.
    const auto next_tile = [&] {
      const int x_low = integer_part(bx + low_x), y_low = integer_part(by + low_y);
      const v128_t cx = wasm_i8x16_narrow_i16x8(wasm_i16x8_gt(fx, tx_lo), wasm_i16x8_gt(fx, tx_hi));
      const v128_t cy = wasm_i8x16_narrow_i16x8(wasm_i16x8_gt(fy, ty_lo), wasm_i16x8_gt(fy, ty_hi));
      // 16 (Y - Y_low) + (X - X_low), exact for every pixel, mod 256.
      const v128_t idx = wasm_i8x16_add(wasm_i8x16_sub(k, cx), wasm_v128_and(cy, sixteen));
      const v128_t texels =
          static_cast<unsigned>(x_low) <= screen_width - 16 && static_cast<unsigned>(y_low) <= screen_height - R
              ? look_up<R>(tex + y_low * screen_width + x_low, idx)
              : edge_tile<R>(p, tex, bx, by, idx);
      bx += W * c;
      by -= W * s;
      fx = wasm_i16x8_add(fx, step_fx);
      fy = wasm_i16x8_add(fy, step_fy);
      return texels;
    };
    if constexpr (W == 16) {
      for (int tj = 0; tj < across - 1; ++tj, dest += W) wasm_v128_store(dest, next_tile());
      wasm_v128_store64_lane(dest, next_tile(), 0);
    } else {
      // Two tiles side by side are stored together, rows of 2W bytes: half the stores.
      for (int tj = 0; tj + 2 <= across; tj += 2, dest += 2 * W) {
        const v128_t a = next_tile();
        store_pair<W>(dest, a, next_tile());
      }
      // 8x2 tiles are 25 a row: the last one alone.
      if constexpr (across % 2 != 0) {
        static_assert(W == 8);
        const v128_t last = next_tile();
        wasm_v128_store64_lane(dest, last, 0);
        wasm_v128_store64_lane(dest + screen_width, last, 1);
      }
    }
  }
}

template <int W>
void draw_shape(const TilePlan& p, const FixedSteps& st) {
  static_assert(max_rows == 8);
  switch (p.rows) {
    case 1: return draw_tiles<W, 1>(p, st);
    case 2: return draw_tiles<W, 2>(p, st);
    case 3: return draw_tiles<W, 3>(p, st);
    case 4: return draw_tiles<W, 4>(p, st);
    case 5: return draw_tiles<W, 5>(p, st);
    case 6: return draw_tiles<W, 6>(p, st);
    case 7: return draw_tiles<W, 7>(p, st);
    default: return draw_tiles<W, 8>(p, st);
  }
}

}  // namespace
}  // namespace wasm_tiles
