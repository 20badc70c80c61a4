// The floating-point engines' faster forms: RotateScale's, and the per-pixel engines'
// (MathematicalRotateScale here, PipelinedFloatingRotateScale in fast_engines_pipelined.cpp).
//
// - RotateScale: its float sums accumulate along a row, so no pixel of a row can be had
//   before the one to its left; the rows, though, are independent once their starting
//   points are known. Eight rows step side by side, one per lane, with the very float
//   additions of the plain form, and every eight columns are turned back into rows.
// - The per-pixel engines: their coordinates are sums of products of a float with a
//   whole number below 101, rounded once. Where every such value of the view is exact in
//   the extended form (see per_pixel_view), the same exact values are reached by other
//   means and each coordinate is rounded once, as the extended form rounds it: in doubles
//   where a double holds them, else as whole multiples of the view's smallest unit in 64-bit
//   integers or (AVX2) as pairs of doubles. Views close to the picture's axes (the quarter
//   turns among them) go further: along a row one coordinate hardly moves, so it takes at
//   most two values there, found exactly at the row's ends; likewise the other one down a
//   column. Other views take the plain extended form.
//
// Every form reads texel Y*320 + X where the plain forms read y320[Y] + X: the table holds
// exactly those offsets for as long as either program runs.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/fast_kernels.h"
#include "frame/fast_paths.h"
#include "frame/frame.h"
#include "frame/kernels.h"
#include "frame/per_pixel.h"

PerPixelView per_pixel_view(const FloatTrig& trig, float centre_x, float centre_y) {
  PerPixelView v{PerPixel::plain, 0, 0.0f, trig.cosas, trig.sinas, centre_x, centre_y, 0, 0, 0, 0, false};
  if (!std::isfinite(v.cosas) || !std::isfinite(v.sinas)) return v;
  int unit = 1000;
  for (const float f : {v.cosas, v.sinas, centre_x, centre_y}) {
    if (f == 0.0f) continue;
    int exponent;
    std::frexp(f, &exponent);  // f = m * 2^exponent, 0.5 <= |m| < 1, m of 24 bits
    unit = std::min(unit, exponent - 24);
  }
  // In doubles, rounded maybe by a part in 2^52: far less than the bit the bounds spare.
  const double reach = 100.0 * (std::fabs(double{v.cosas}) + std::fabs(double{v.sinas})) +
                       std::max(std::fabs(double{centre_x}), std::fabs(double{centre_y}));
  if (reach <= std::ldexp(1.0, 52 + unit)) v.kind = PerPixel::doubles;
  else if (reach <= std::ldexp(1.0, 62 + unit)) v.kind = PerPixel::integers;
  else return v;
  // The centres keep u at or below 2^-17, and reach keeps it above 2^-56.
  v.shift = -unit;
  v.unit = std::ldexp(1.0f, unit);
  const auto count = [&](float f) { return static_cast<std::int64_t>(std::ldexp(double{f}, v.shift)); };
  v.cos_u = count(v.cosas);
  v.sin_u = count(v.sinas);
  v.centre_x_u = count(centre_x);
  v.centre_y_u = count(centre_y);
  v.aligned = 199.0 * std::min(std::fabs(double{v.cosas}), std::fabs(double{v.sinas})) < 0.25;
  return v;
}

// Any integer view, pixel by pixel.
template <bool rounded>
void draw_per_pixel_integers(const PerPixelView& v) {
  std::uint8_t* dest = composite + window_left;
  const std::uint8_t* const tex = texture;
  for (int y = 0; y < window_rows; ++y, dest += screen_width)
    for (int x = 0; x < window_columns; ++x) {
      const int at = exact_offset<rounded>(v, x, y);
      dest[x] = at >= 0 ? tex[at] : std::uint8_t{0};
    }
}

// A doubles view, pixel by pixel: every sum exact, so only the last step rounds.
template <bool rounded>
void draw_per_pixel_doubles(const PerPixelView& v) {
  double x_cos[window_columns], x_sin[window_columns];
  column_products(v.cosas, v.sinas, x_cos, x_sin, window_columns);
  std::uint8_t* dest = composite + window_left;
  const std::uint8_t* const tex = texture;
  for (int y = 0; y < window_rows; ++y, dest += screen_width) {
    const double minus_y_sin = -((y - 100) * double{v.sinas});
    const double y_cos = (y - 100) * double{v.cosas};
    for (int x = 0; x < window_columns; ++x) {
      double tx = x_cos[x] + minus_y_sin + v.centre_x;
      double ty = x_sin[x] + y_cos + v.centre_y;
      if constexpr (rounded) {
        tx = std::rint(tx);
        ty = std::rint(ty);
      } else {
        tx = static_cast<float>(tx);
        ty = static_cast<float>(ty);
      }
      const bool inside = tx >= 0.0 && tx < 320.0 && ty >= 0.0 && ty < 200.0;
      dest[x] = inside ? tex[static_cast<int>(ty) * screen_width + static_cast<int>(tx)] : std::uint8_t{0};
    }
  }
}

template <bool rounded>
void draw_aligned(const PerPixelView& v) {
  aligned_frame<rounded>(v);
}

// The AVX-512 forms' method in plain C++, for every processor to prove: each pixel's offset
// as the aligned or the integer form finds it, eight rows at a time into blocks, and their
// texels by the blocks' tables (fetch_blocks_portable).
template <bool rounded>
void draw_blocks_portable(const PerPixelView& v) {
  AlignedLines lines;
  if (v.aligned) aligned_lines<rounded>(v, lines);
  PixelBlocks blocks;
  const BlockCorners corners = block_corners(v.cosas, v.sinas);
  alignas(32) std::uint16_t offset[window_columns];
  alignas(32) std::uint8_t mask[window_columns];
  for (int y = 0; y < window_rows; ++y) {
    if (v.aligned) {
      aligned_row(lines, y, offset, mask);
    } else {
      for (int x = 0; x < window_columns; ++x) {
        const int at = exact_offset<rounded>(v, x, y);
        offset[x] = static_cast<std::uint16_t>(at >= 0 ? at : 0);
        mask[x] = at >= 0 ? 0xFF : 0;
      }
    }
    for (int t = 0; t < window_columns / 8; ++t) {
      std::uint8_t bits = 0;
      for (int k = 0; k < 8; ++k) {
        blocks.offset[t][8 * (y % 8) + k] = offset[8 * t + k];
        bits = static_cast<std::uint8_t>(bits | (mask[8 * t + k] & (1u << k)));
      }
      blocks.inside[t][y % 8] = bits;
    }
    if (y % 8 == 7) fetch_blocks_portable(composite + (y - 7) * screen_width + window_left, texture, blocks, corners);
  }
}
template void draw_per_pixel_integers<false>(const PerPixelView&);
template void draw_per_pixel_integers<true>(const PerPixelView&);
template void draw_per_pixel_doubles<false>(const PerPixelView&);
template void draw_per_pixel_doubles<true>(const PerPixelView&);
template void draw_aligned<false>(const PerPixelView&);
template void draw_aligned<true>(const PerPixelView&);
template void draw_blocks_portable<false>(const PerPixelView&);
template void draw_blocks_portable<true>(const PerPixelView&);

namespace {

// The kernel a per-pixel view takes at the level in force, or null where only the plain
// form may draw it.
const PerPixelKernel* per_pixel_kernel(const PerPixelView& v) {
  if (v.kind == PerPixel::plain) return nullptr;
  const FrameKernels& k = frame_kernels();
  if (v.aligned) return &k.per_pixel_aligned;
  return v.kind == PerPixel::doubles ? &k.per_pixel_doubles : &k.per_pixel_integers;
}

const char* form_name(const PerPixelKernel* k) { return k ? k->name : "reference"; }

template <bool rounded>
bool draw_per_pixel(const PerPixelView& v) {
  const PerPixelKernel* const k = per_pixel_kernel(v);
  if (!k) return false;
  (rounded ? k->rounded : k->truncated)(v);
  return true;
}

}  // namespace

bool draw_per_pixel_fast(bool rounded, const FloatTrig& trig, float centre_x, float centre_y) {
  const PerPixelView v = per_pixel_view(trig, centre_x, centre_y);
  return rounded ? draw_per_pixel<true>(v) : draw_per_pixel<false>(v);
}

const char* per_pixel_form(const FloatTrig& trig, float centre_x, float centre_y) {
  return form_name(per_pixel_kernel(per_pixel_view(trig, centre_x, centre_y)));
}

const char* per_pixel_from_steps(bool rounded, float cosas, float sinas, bool aligned) {
  const float centre_x = rounded ? widthconst : 160.0f;
  const float centre_y = rounded ? heightconst : 100.0f;
  PerPixelView v = per_pixel_view(FloatTrig{sinas, cosas}, centre_x, centre_y);
  v.aligned = v.aligned && aligned;
  if (!(rounded ? draw_per_pixel<true>(v) : draw_per_pixel<false>(v))) return nullptr;
  return form_name(per_pixel_kernel(v));
}

void RotateScale_fast(float scale, float angle) {
  if (const RotateKernel& k = frame_kernels().rotate; k.draw) return k.draw(rotate_steps(scale, angle));
  RotateScale(scale, angle);
}

const char* RotateScale_form(float, float) {
  const RotateKernel& k = frame_kernels().rotate;
  return k.draw ? k.name : "reference";
}

void MathematicalRotateScale_fast(float scale, float angle) {
  if (!draw_per_pixel_fast(false, per_pixel_trig(scale, angle), 160.0f, 100.0f)) MathematicalRotateScale(scale, angle);
}

const char* MathematicalRotateScale_form(float scale, float angle) {
  return per_pixel_form(per_pixel_trig(scale, angle), 160.0f, 100.0f);
}
