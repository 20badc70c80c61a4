// Inside frame/ only: the span tiles' plan of a view and the walk over its tiles, which the
// portable and the AVX-512 renderings share (fast_engines_spans.cpp, fast_engines_spans_avx512.cpp).
#pragma once

#include <cstdint>

#include "frame/engine_math.h"
#include "frame/frame.h"

// What every tile of a view shares: the tile's shape, its table's, the view's sums and
// per pixel p = i width + j of a tile, the parts of its offsets from the tile's first pixel.
struct SpanPlan {
  int rows, width;              // of a tile: rows x width = 64
  int table_width, table_rows;  // 16, 32 or 64 bytes a row; 64, 128 or 256 bytes in all
  std::uint32_t sinas, cosas, xc, yc;
  // The offsets, from a tile's first pixel, of the sums at its lowest and highest corners.
  std::uint32_t low_x, high_x, low_y, high_y;
  // The whole texels of the offset (floor), the threshold the tile's fraction passes where
  // it carries one more, and table_width step_y + step_x as a byte.
  alignas(64) std::int16_t step_x[64];
  alignas(64) std::int16_t step_y[64];
  alignas(64) std::uint16_t carry_x[64];
  alignas(64) std::uint16_t carry_y[64];
  alignas(64) std::uint8_t index[64];
};

// The plan for a view's steps; false where no shape's tiles keep their texels in a table
// (wide steps, scales past about 2).
bool plan_span_tiles(const FixedSteps& st, SpanPlan& plan);

// A tile against the picture: its first pixel's integer parts, its table's corner and the
// offset of that pixel in the table.
struct SpanTile {
  enum Kind { outside, inside, edge } kind;
  int x, y, x0, y0, offset;
};
SpanTile place_span_tile(const SpanPlan& plan, std::uint32_t bx, std::uint32_t by);

// Every tile of the window in turn: its first pixel's sums and where its top row goes. A band
// of tiles whose width does not divide the window's 200 columns ends with a tile that
// overlaps the one before it, which draws those pixels again with the same bytes.
template <typename Tile>
__attribute__((always_inline)) inline void for_each_span_tile(const SpanPlan& plan, Tile&& draw) {
  std::uint32_t along_x[32], along_y[32];
  int count = 0;
  for (int k0 = 0; k0 < window_columns; k0 += plan.width) {
    const int at = k0 + plan.width <= window_columns ? k0 : window_columns - plan.width;
    along_x[count] = static_cast<std::uint32_t>(at) * plan.cosas;
    along_y[count] = 0u - static_cast<std::uint32_t>(at) * plan.sinas;
    ++count;
  }
  std::uint8_t* const window = composite + window_left;
  for (int i0 = 0; i0 < window_rows; i0 += plan.rows) {
    const std::uint32_t xr = plan.xc + static_cast<std::uint32_t>(i0) * plan.sinas;
    const std::uint32_t yr = plan.yc + static_cast<std::uint32_t>(i0) * plan.cosas;
    std::uint8_t* const band = window + i0 * screen_width;
    for (int t = 0; t < count; ++t) {
      const int k0 = t * plan.width + plan.width <= window_columns ? t * plan.width : window_columns - plan.width;
      draw(xr + along_x[t], yr + along_y[t], band + k0);
    }
  }
}

// The two renderings of a view's plan: columns 60..259 of rows 0..199 of composite.
void draw_span_tiles_portable(const SpanPlan& plan);
void draw_span_tiles_avx512(const SpanPlan& plan);  // AVX-512 VBMI builds only
