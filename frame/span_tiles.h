// Inside frame/ only: the span tiles of the 16.16 engines (the method in
// fast_engines_spans.cpp): a view's plan, the walk over its tiles, and the kernel, written
// once on a set of 64-byte vector operations, which plain C++ (fast_engines_spans.cpp, the
// "portable tiles") and AVX-512 VBMI (fast_engines_spans_avx512.cpp) supply. Before this
// header, define TWIRL_SPAN_TARGET: the target attribute the kernel's functions need, or
// nothing.
#pragma once

#include <cstdint>

#include "frame/engine_math.h"
#include "frame/frame.h"

#ifndef TWIRL_SPAN_TARGET
#error "define TWIRL_SPAN_TARGET (the vector functions' target attribute, or nothing) before this header"
#endif

// What every tile of a view shares: the tile's shape, its table's, the view's sums and,
// for pixel p = i width + j of a tile, the parts of its offsets from the tile's first pixel.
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
  // Sparse tiles (8x8) only: the sums' offsets from the tile's first pixel, in 32 bits.
  alignas(64) std::uint32_t offset_x[64];
  alignas(64) std::uint32_t offset_y[64];
};

// The tile's shape and table for a view's steps (the rest of the plan left as it is); false
// where no shape keeps a tile's texels in a table (wide steps, scales past about 2).
bool span_shape(const FixedSteps& st, SpanPlan& plan);
// The whole plan, once span_shape has chosen.
void span_plan(const FixedSteps& st, SpanPlan& plan);
// Where no shape fits, the views of scales past 2.8, most of whose window lies outside the
// picture: 8x8 tiles, those wholly outside stored as 0 at once, the others' texels fetched
// sixteen a step. sparse_plan fills the plan for them.
bool sparse_tiles_fit(const FixedSteps& st);
void sparse_plan(const FixedSteps& st, SpanPlan& plan);

// A tile against the picture: its first pixel's integer parts, its table's corner and the
// offset of that pixel in the table.
struct SpanTile {
  enum Kind { outside, inside, edge } kind;
  int x, y, x0, y0, offset;
};

// The table's size comes as constants, which the kernel's instances know.
template <int table_width, int table_rows>
inline SpanTile place_span_tile(const SpanPlan& plan, std::uint32_t bx, std::uint32_t by) {
  const auto integer = [](std::uint32_t sum) { return static_cast<std::int32_t>(sum) >> 16; };
  const int x_low = integer(bx + plan.low_x), x_high = integer(bx + plan.high_x);
  const int y_low = integer(by + plan.low_y), y_high = integer(by + plan.high_y);
  SpanTile t{};
  if (x_high < 0 || x_low >= screen_width || y_high < 0 || y_low >= screen_height) return t;
  t.kind =
      x_low >= 0 && x_high < screen_width && y_low >= 0 && y_high < screen_height ? SpanTile::inside : SpanTile::edge;
  constexpr int last_x0 = screen_width - table_width, last_y0 = screen_height - table_rows;
  t.x0 = x_low < 0 ? 0 : x_low > last_x0 ? last_x0 : x_low;
  t.y0 = y_low < 0 ? 0 : y_low > last_y0 ? last_y0 : y_low;
  t.x = integer(bx);
  t.y = integer(by);
  t.offset = table_width * (t.y - t.y0) + (t.x - t.x0);
  return t;
}

namespace span_tiles {

// The table's bytes at the given indices: the table's rows, 64 / table_width to a vector,
// looked up by the indices' low six, seven or eight bits.
template <class Ops, int table_width, int table_bytes>
TWIRL_SPAN_TARGET inline typename Ops::V look_up(const std::uint8_t* corner, typename Ops::V at) {
  constexpr int per_vector = 64 / table_width;
  const auto part = [&](int k) TWIRL_SPAN_TARGET {
    return Ops::template table<table_width>(corner + k * per_vector * screen_width);
  };
  if constexpr (table_bytes == 64) return Ops::permute(part(0), at);
  else if constexpr (table_bytes == 128) return Ops::permute(part(0), part(1), at);
  else return Ops::permute(part(0), part(1), part(2), part(3), at);
}

// The plan's per-pixel constants as vectors, loaded once a frame: the stores of the tiles
// may alias the plan as far as the compiler knows, and would reload them every tile.
template <class Ops>
struct PlanVectors {
  typename Ops::V index, carry_x[2], carry_y[2], step_x[2], step_y[2];
};

template <class Ops>
TWIRL_SPAN_TARGET inline PlanVectors<Ops> plan_vectors(const SpanPlan& plan) {
  PlanVectors<Ops> v;
  v.index = Ops::load(plan.index);
  for (int h = 0; h < 2; ++h) {
    v.carry_x[h] = Ops::load(plan.carry_x + 32 * h);
    v.carry_y[h] = Ops::load(plan.carry_y + 32 * h);
    v.step_x[h] = Ops::load(plan.step_x + 32 * h);
    v.step_y[h] = Ops::load(plan.step_y + 32 * h);
  }
  return v;
}

// One tile: its 64 indices are the view's constants plus the tile's offset, raised by one
// where the tile's x fraction passes the pixel's threshold and by a table row where its y
// fraction does; its texels one lookup of its table, masked to 0 outside the picture where
// the tile crosses its edge.
template <class Ops, int rows, int table_width, int table_bytes>
TWIRL_SPAN_TARGET inline void draw_tile(const SpanPlan& plan, const PlanVectors<Ops>& v, std::uint32_t bx,
                                        std::uint32_t by, std::uint8_t* dest) {
  using V = typename Ops::V;
  const SpanTile t = place_span_tile<table_width, table_bytes / table_width>(plan, bx, by);
  if (t.kind == SpanTile::outside) {
    Ops::template store<rows>(dest, Ops::zero());
    return;
  }
  const V fx = Ops::splat16(static_cast<int>(bx & 0xFFFF)), fy = Ops::splat16(static_cast<int>(by & 0xFFFF));
  const auto cx0 = Ops::greater16(fx, v.carry_x[0]), cx1 = Ops::greater16(fx, v.carry_x[1]);
  const auto cy0 = Ops::greater16(fy, v.carry_y[0]), cy1 = Ops::greater16(fy, v.carry_y[1]);
  V at = Ops::add8(v.index, Ops::splat8(t.offset));
  at = Ops::add8_where(at, Ops::join(cx1, cx0), Ops::splat8(1));
  at = Ops::add8_where(at, Ops::join(cy1, cy0), Ops::splat8(table_width));
  V texels = look_up<Ops, table_width, table_bytes>(texture + t.y0 * screen_width + t.x0, at);
  if (t.kind == SpanTile::edge) {
    // Each pixel's integer parts in sixteen bits: a coordinate far outside wraps to a value
    // that is still outside (no pixel of a narrow view lies more than 2^15 texels away).
    const V x = Ops::splat16(t.x), y = Ops::splat16(t.y), one = Ops::splat16(1);
    const V width = Ops::splat16(screen_width), height = Ops::splat16(screen_height);
    const auto inside = [&](int h, auto carry_x, auto carry_y) TWIRL_SPAN_TARGET {
      const V px = Ops::add16_where(Ops::add16(x, v.step_x[h]), carry_x, one);
      const V py = Ops::add16_where(Ops::add16(y, v.step_y[h]), carry_y, one);
      return Ops::less16(px, width) & Ops::less16(py, height);
    };
    texels = Ops::keep8(Ops::join(inside(1, cx1, cy1), inside(0, cx0, cy0)), texels);
  }
  Ops::template store<rows>(dest, texels);
}

// Every tile of the window in turn. A band of tiles whose width does not divide the
// window's 200 columns ends with a tile that overlaps the one before it, which draws those
// pixels again with the same bytes.
template <class Ops, int rows, int table_width, int table_bytes>
TWIRL_SPAN_TARGET void draw(const SpanPlan& planned) {
  // A copy of the frame's own, which no store of the tiles can reach, so that its values
  // stay in registers.
  const SpanPlan plan = planned;
  const PlanVectors<Ops> v = plan_vectors<Ops>(plan);
  constexpr int width = 64 / rows;
  constexpr int count = (window_columns + width - 1) / width;
  std::uint32_t along_x[count], along_y[count];
  int column[count];
  for (int t = 0; t < count; ++t) {
    column[t] = t * width + width <= window_columns ? t * width : window_columns - width;
    along_x[t] = static_cast<std::uint32_t>(column[t]) * plan.cosas;
    along_y[t] = 0u - static_cast<std::uint32_t>(column[t]) * plan.sinas;
  }
  for (int i0 = 0; i0 < window_rows; i0 += rows) {
    const std::uint32_t xr = plan.xc + static_cast<std::uint32_t>(i0) * plan.sinas;
    const std::uint32_t yr = plan.yc + static_cast<std::uint32_t>(i0) * plan.cosas;
    std::uint8_t* const band = composite + i0 * screen_width + window_left;
    for (int t = 0; t < count; ++t)
      draw_tile<Ops, rows, table_width, table_bytes>(plan, v, xr + along_x[t], yr + along_y[t], band + column[t]);
  }
}

template <class Ops, int rows, int table_width>
TWIRL_SPAN_TARGET void draw_of_width(const SpanPlan& plan) {
  const int bytes = plan.table_width * plan.table_rows;
  if (bytes == 64) draw<Ops, rows, table_width, 64>(plan);
  else if (bytes == 128) draw<Ops, rows, table_width, 128>(plan);
  else draw<Ops, rows, table_width, 256>(plan);
}

template <class Ops, int rows>
TWIRL_SPAN_TARGET void draw_of_shape(const SpanPlan& plan) {
  if (plan.table_width == 16) draw_of_width<Ops, rows, 16>(plan);
  else if (plan.table_width == 32) draw_of_width<Ops, rows, 32>(plan);
  else draw_of_width<Ops, rows, 64>(plan);
}

// A sparse tile: wholly outside, 0; else its 64 pixels' sums, sixteen a step, each pixel's
// texel where both integer parts, read unsigned, are inside the picture, else 0. Step q
// holds the tile's rows 2q and 2q + 1.
template <class Ops>
TWIRL_SPAN_TARGET inline void draw_sparse_tile(const SpanPlan& plan, const typename Ops::V (&offset_x)[4],
                                               const typename Ops::V (&offset_y)[4], std::uint32_t bx, std::uint32_t by,
                                               std::uint8_t* dest) {
  using V = typename Ops::V;
  // The table's size does not matter to whether a tile is outside.
  if (place_span_tile<16, 16>(plan, bx, by).kind == SpanTile::outside) {
    Ops::template store<8>(dest, Ops::zero());
    return;
  }
  const V x0 = Ops::splat32(bx), y0 = Ops::splat32(by);
  const V width = Ops::splat32(screen_width), height = Ops::splat32(screen_height);
  for (int q = 0; q < 4; ++q) {
    const V x = Ops::integer_parts(Ops::add32(x0, offset_x[q]));
    const V y = Ops::integer_parts(Ops::add32(y0, offset_y[q]));
    const auto inside = Ops::below32(x, width) & Ops::below32(y, height);
    Ops::store_two_rows(dest + 2 * q * screen_width, Ops::fetch(texture, inside, x, y));
  }
}

template <class Ops>
TWIRL_SPAN_TARGET void draw_sparse(const SpanPlan& planned) {
  const SpanPlan plan = planned;  // as draw's
  typename Ops::V offset_x[4], offset_y[4];
  for (int q = 0; q < 4; ++q) {
    offset_x[q] = Ops::load(plan.offset_x + 16 * q);
    offset_y[q] = Ops::load(plan.offset_y + 16 * q);
  }
  for (int i0 = 0; i0 < window_rows; i0 += 8) {
    std::uint32_t bx = plan.xc + static_cast<std::uint32_t>(i0) * plan.sinas;
    std::uint32_t by = plan.yc + static_cast<std::uint32_t>(i0) * plan.cosas;
    std::uint8_t* dest = composite + i0 * screen_width + window_left;
    for (int j0 = 0; j0 < window_columns; j0 += 8, bx += 8 * plan.cosas, by -= 8 * plan.sinas, dest += 8)
      draw_sparse_tile<Ops>(plan, offset_x, offset_y, bx, by, dest);
  }
}

// The window by the tiles of a view whose shape fits (span_shape), else by sparse tiles.
template <class Ops>
TWIRL_SPAN_TARGET void draw_planned(const FixedSteps& st) {
  SpanPlan plan;
  if (!span_shape(st, plan)) {
    if (!sparse_tiles_fit(st)) return;
    sparse_plan(st, plan);
    draw_sparse<Ops>(plan);
    return;
  }
  span_plan(st, plan);
  switch (plan.rows) {
    case 1: draw_of_shape<Ops, 1>(plan); break;
    case 2: draw_of_shape<Ops, 2>(plan); break;
    case 4: draw_of_shape<Ops, 4>(plan); break;
    default: draw_of_shape<Ops, 8>(plan); break;
  }
}

}  // namespace span_tiles
