// The engines' forms for WebAssembly SIMD (a module built with -msimd128, as the page's are),
// and the table of the level wasm (kernels.h): the same sums as the plain forms, four lanes a
// vector.
//
// - The 16.16 engines: pixel k of a group of eight lies k column steps along the row, the
//   same 32-bit sums the plain stepping reaches. Near-upright views fetch a group that lies
//   on one texel row within sixteen texels with one 16-byte load and an i8x16.swizzle by
//   X - X0; every other group loads its inside texels straight into their bytes of a vector
//   (v128.load8_lane), and a group wholly outside loads nothing.
// - RotateScale: four rows step side by side, one a lane, with the plain form's very float
//   additions (engine_methods.h); four columns of four rows are turned into rows with one
//   shuffle.
// - The per-pixel engines, where every sum of the view is exact in doubles (see
//   per_pixel_view in fast_engines_float.cpp): the sums in f64x2, each coordinate rounded
//   once as the extended form rounds it.
//
// Every form reads texel Y*320 + X where the plain forms read y320[Y] + X: the table holds
// exactly those offsets for as long as either program runs.
#include "frame/kernels.h"

#if TWIRL_WASM_KERNELS

#include <wasm_simd128.h>

#include <cstdint>

// The whole module is built for WebAssembly SIMD: its functions need no target of their own.
#define TWIRL_METHODS_TARGET
#include "frame/engine_methods.h"
#include "frame/filter_wavefront.h"
#include "frame/frame.h"
#include "frame/per_pixel.h"

namespace {

// X in the low and Y in the high half of each lane: inside exactly when neither half exceeds
// its last texel read unsigned (a negative coordinate has an upper half of 0x8000 or more),
// and Y*320 + X is one dot product of the halves.
inline v128_t integer_parts(v128_t xlong, v128_t ylong) {
  return wasm_v128_or(wasm_u32x4_shr(xlong, 16), wasm_v128_and(ylong, wasm_i32x4_splat(static_cast<int>(0xFFFF0000u))));
}

inline v128_t parts_inside(v128_t parts) {
  return wasm_i32x4_eq(wasm_u16x8_sub_sat(parts, wasm_i32x4_splat((199 << 16) | 319)), wasm_i32x4_splat(0));
}

inline v128_t parts_offset(v128_t parts) { return wasm_i32x4_dot_i16x8(parts, wasm_i32x4_splat((320 << 16) | 1)); }

// Eight lanes' masks (all ones or zero) as the low eight bytes.
inline v128_t byte_mask(v128_t in_lo, v128_t in_hi) {
  const v128_t words = wasm_i16x8_narrow_i32x4(in_lo, in_hi);
  return wasm_i8x16_narrow_i16x8(words, words);
}

// The texels at eight offsets (each below 64,000) into the low eight bytes, each loaded
// into its own byte. The offsets are narrowed to 16 bits and taken out four to a 64-bit
// word: moving a lane out of a vector costs more than the shifts that split the word.
inline v128_t fetch_eight(const std::uint8_t* tex, v128_t lo, v128_t hi) {
  const v128_t offsets = wasm_u16x8_narrow_i32x4(lo, hi);
  const auto q0 = static_cast<std::uint64_t>(wasm_i64x2_extract_lane(offsets, 0));
  const auto q1 = static_cast<std::uint64_t>(wasm_i64x2_extract_lane(offsets, 1));
  v128_t v = wasm_i32x4_splat(0);
  v = wasm_v128_load8_lane(tex + (q0 & 0xFFFF), v, 0);
  v = wasm_v128_load8_lane(tex + (q0 >> 16 & 0xFFFF), v, 1);
  v = wasm_v128_load8_lane(tex + (q0 >> 32 & 0xFFFF), v, 2);
  v = wasm_v128_load8_lane(tex + (q0 >> 48), v, 3);
  v = wasm_v128_load8_lane(tex + (q1 & 0xFFFF), v, 4);
  v = wasm_v128_load8_lane(tex + (q1 >> 16 & 0xFFFF), v, 5);
  v = wasm_v128_load8_lane(tex + (q1 >> 32 & 0xFFFF), v, 6);
  v = wasm_v128_load8_lane(tex + (q1 >> 48), v, 7);
  return v;
}

// One group of eight 16.16 pixels (lanes 0..3 and 4..7) stored at dest: the texels of the
// inside pixels, 0 for the others. Outside lanes read texel 0 and are masked to 0.
inline void fixed_group(std::uint8_t* dest, const std::uint8_t* tex, v128_t x_lo, v128_t y_lo, v128_t x_hi,
                        v128_t y_hi) {
  const v128_t p_lo = integer_parts(x_lo, y_lo), p_hi = integer_parts(x_hi, y_hi);
  const v128_t in_lo = parts_inside(p_lo), in_hi = parts_inside(p_hi);
  const v128_t mask = byte_mask(in_lo, in_hi);
  v128_t texels = wasm_i32x4_splat(0);
  // A group wholly outside, as most are at large scales, loads nothing.
  if (wasm_v128_any_true(mask))
    texels = wasm_v128_and(
        fetch_eight(tex, wasm_v128_and(parts_offset(p_lo), in_lo), wasm_v128_and(parts_offset(p_hi), in_hi)), mask);
  wasm_v128_store64_lane(dest, texels, 0);
}

// The pixels of a row past its last whole group of eight (twirlite's window is 201
// wide), as the plain stepping reaches them.
inline void last_pixels(std::uint8_t* dest, const std::uint8_t* tex, std::uint32_t xc, std::uint32_t yc,
                        std::uint32_t sinas, std::uint32_t cosas, int columns) {
  for (int j = columns / 8 * 8; j < columns; ++j) {
    const auto k = static_cast<std::uint32_t>(j);
    const std::uint32_t tx = (xc + k * cosas) >> 16, ty = (yc - k * sinas) >> 16;
    dest[j] = tx < screen_width && ty < screen_height ? tex[ty * screen_width + tx] : std::uint8_t{0};
  }
}

struct FixedLanes {
  v128_t x_lo, y_lo, x_hi, y_hi;  // k * cosas and -k * sinas, k = 0..7
  v128_t step_x, step_y;          // the same for k = 8
};

FixedLanes fixed_lanes(std::uint32_t sinas, std::uint32_t cosas) {
  const v128_t lo = wasm_i32x4_make(0, 1, 2, 3), hi = wasm_i32x4_make(4, 5, 6, 7);
  const v128_t c = wasm_i32x4_splat(static_cast<int>(cosas)), s = wasm_i32x4_splat(static_cast<int>(0u - sinas));
  return {wasm_i32x4_mul(lo, c),
          wasm_i32x4_mul(lo, s),
          wasm_i32x4_mul(hi, c),
          wasm_i32x4_mul(hi, s),
          wasm_i32x4_splat(static_cast<int>(8u * cosas)),
          wasm_i32x4_splat(static_cast<int>(0u - 8u * sinas))};
}

// Any view, eight pixels a group. With runs, for views close to upright (or upside down) at
// scales below about 2: most groups lie wholly inside, on one texel row, within sixteen
// texels, and are one load and a swizzle. Whether a group is is told from its first and
// last pixels: its points lie on a segment.
template <bool runs>
void draw_fixed_groups(const FixedSteps& st, int columns) {
  auto [sinas, cosas, xc, yc] = fixed_words(st);
  const std::uint8_t* const tex = texture;
  const FixedLanes lanes = fixed_lanes(sinas, cosas);
  // X rises along the row when cosas >= 0, so a group's lowest X is its first pixel's,
  // else its last one's.
  const bool rising = st.cosas >= 0;
  const std::uint32_t last_x = 7u * cosas, last_y = 0u - 7u * sinas;
  for (int y = 0; y < window_rows; ++y) {
    const v128_t x0 = wasm_i32x4_splat(static_cast<int>(xc)), y0 = wasm_i32x4_splat(static_cast<int>(yc));
    v128_t x_lo = wasm_i32x4_add(x0, lanes.x_lo), x_hi = wasm_i32x4_add(x0, lanes.x_hi);
    v128_t y_lo = wasm_i32x4_add(y0, lanes.y_lo), y_hi = wasm_i32x4_add(y0, lanes.y_hi);
    std::uint32_t xg = xc, yg = yc;
    std::uint8_t* const dest = composite + y * screen_width + window_left;
    for (int j = 0; j + 8 <= columns; j += 8) {
      const std::uint32_t X0 = xg >> 16, X7 = (xg + last_x) >> 16;
      const std::uint32_t Y0 = yg >> 16, Y7 = (yg + last_y) >> 16;
      const std::uint32_t low = rising ? X0 : X7;
      const std::uint32_t base = Y0 * screen_width + low;
      // Read unsigned, a negative coordinate is past every limit. The load must end inside
      // the picture.
      if (runs && X0 < screen_width && X7 < screen_width && Y0 < screen_height && Y0 == Y7 &&
          base <= frame_bytes - 16) {
        const v128_t index = wasm_i32x4_splat(static_cast<int>(low));
        const v128_t i_lo = wasm_i32x4_sub(wasm_u32x4_shr(x_lo, 16), index);
        const v128_t i_hi = wasm_i32x4_sub(wasm_u32x4_shr(x_hi, 16), index);
        const v128_t words = wasm_i16x8_narrow_i32x4(i_lo, i_hi);
        const v128_t texels = wasm_v128_load(tex + base);
        wasm_v128_store64_lane(dest + j, wasm_i8x16_swizzle(texels, wasm_i8x16_narrow_i16x8(words, words)), 0);
      } else {
        fixed_group(dest + j, tex, x_lo, y_lo, x_hi, y_hi);
      }
      xg += 8u * cosas;
      yg -= 8u * sinas;
      x_lo = wasm_i32x4_add(x_lo, lanes.step_x);
      x_hi = wasm_i32x4_add(x_hi, lanes.step_x);
      y_lo = wasm_i32x4_add(y_lo, lanes.step_y);
      y_hi = wasm_i32x4_add(y_hi, lanes.step_y);
    }
    last_pixels(dest, tex, xc, yc, sinas, cosas, columns);
    xc += sinas;
    yc += cosas;
  }
}

// Four float coordinates' bounds (0 <= t < 320 and 0 <= t < 200, false for a NaN) and
// texel offsets, truncated as the plain forms truncate; 0 where outside. Inside, each part
// truncated is a whole float below 320 and Y*320 + X one below 2^16, all exact in floats;
// added to 2^23 it is the low bits of that float's encoding. That costs a few plain
// instructions where a saturating conversion to integers takes a longer sequence, and
// what it gives outside is masked off.
struct FloatOffsets {
  v128_t inside, offset;
};

inline FloatOffsets float_offsets(v128_t tx, v128_t ty) {
  const v128_t zero = wasm_f32x4_splat(0.0f);
  const v128_t inside =
      wasm_v128_and(wasm_v128_and(wasm_f32x4_ge(tx, zero), wasm_f32x4_lt(tx, wasm_f32x4_splat(320.0f))),
                    wasm_v128_and(wasm_f32x4_ge(ty, zero), wasm_f32x4_lt(ty, wasm_f32x4_splat(200.0f))));
  const v128_t whole =
      wasm_f32x4_add(wasm_f32x4_mul(wasm_f32x4_trunc(ty), wasm_f32x4_splat(320.0f)), wasm_f32x4_trunc(tx));
  const v128_t encoded = wasm_f32x4_add(whole, wasm_f32x4_splat(8388608.0f));
  return {inside, wasm_v128_and(encoded, wasm_v128_and(inside, wasm_i32x4_splat(0x7FFFFF)))};
}

// Eight pixels' texels from their float coordinates (pixels 0..3 in a, 4..7 in b) in the
// low eight bytes, 0 for those outside; nothing is loaded when all are.
inline v128_t float_texels(const std::uint8_t* tex, FloatOffsets a, FloatOffsets b) {
  const v128_t mask = byte_mask(a.inside, b.inside);
  if (!wasm_v128_any_true(mask)) return mask;
  return wasm_v128_and(fetch_eight(tex, a.offset, b.offset), mask);
}

// columns: the window's width from column 60 (200, or twirlite's 201).
void draw_fixed_wasm(const FixedSteps& st, int columns) {
  // The run form pays when its groups are mostly simple: X moves at most fifteen texels in
  // seven steps and Y crosses a texel row in at most one group of four.
  const std::int64_t across = st.cosas < 0 ? -st.cosas : st.cosas;
  const std::int64_t down = st.sinas < 0 ? -st.sinas : st.sinas;
  if (7 * across <= 15 * 65536 && 32 * down <= 65536) draw_fixed_groups<true>(st, columns);
  else draw_fixed_groups<false>(st, columns);
}

// RotateRows' operations (engine_methods.h), four rows side by side.
struct Simd128Rows {
  using F = v128_t;
  using Column = FloatOffsets;
  static constexpr int lanes = 4;
  static F load(const float* p) { return wasm_v128_load(p); }
  static F splat(float x) { return wasm_f32x4_splat(x); }
  static F add(F a, F b) { return wasm_f32x4_add(a, b); }
  static F sub(F a, F b) { return wasm_f32x4_sub(a, b); }
  static Column column(const std::uint8_t*, F tx, F ty) { return float_offsets(tx, ty); }
  // Byte 4c + r of the block: column c of row r; four columns of four rows turned into rows
  // with one shuffle.
  static void store_block(std::uint8_t* at, const std::uint8_t* tex, const Column (&c)[4]) {
    const v128_t block = wasm_i64x2_shuffle(float_texels(tex, c[0], c[1]), float_texels(tex, c[2], c[3]), 0, 2);
    const v128_t by_rows = wasm_i8x16_shuffle(block, block, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    wasm_v128_store32_lane(at, by_rows, 0);
    wasm_v128_store32_lane(at + screen_width, by_rows, 1);
    wasm_v128_store32_lane(at + 2 * screen_width, by_rows, 2);
    wasm_v128_store32_lane(at + 3 * screen_width, by_rows, 3);
  }
};

void draw_rotate_wasm(const FloatSteps& st) { methods::RotateRows<Simd128Rows>::draw(st); }

template <bool rounded>
void draw_per_pixel_doubles_wasm(float cosas, float sinas, float centre_x, float centre_y) {
  // The products with the column offset, exact, once per call.
  alignas(16) double x_cos[window_columns];
  alignas(16) double x_sin[window_columns];
  column_products(cosas, sinas, x_cos, x_sin, window_columns);
  const std::uint8_t* const tex = texture;
  const v128_t cx = wasm_f64x2_splat(centre_x);
  const v128_t cy = wasm_f64x2_splat(centre_y);
  // Four coordinates p + r, where r = q + k is the row's part: every sum of the view is
  // exact in doubles, so r is, and p + r is the plain form's p + q + k. Each is taken as
  // the float the engine rounds it to: the nearest float, or first the nearest whole number
  // (ties to even). A whole number held as float compares and truncates as the extended one
  // does: a value of 320 or more stays so when rounded to float, and one below it is exact.
  const auto coordinates = [&](const double* p, v128_t r) {
    v128_t lo = wasm_f64x2_add(wasm_v128_load(p), r);
    v128_t hi = wasm_f64x2_add(wasm_v128_load(p + 2), r);
    if constexpr (rounded) {
      lo = wasm_f64x2_nearest(lo);
      hi = wasm_f64x2_nearest(hi);
    }
    return wasm_i64x2_shuffle(wasm_f32x4_demote_f64x2_zero(lo), wasm_f32x4_demote_f64x2_zero(hi), 0, 2);
  };
  for (int y = 0; y < window_rows; ++y) {
    const double dy = y - 100;
    // Negated (exactly) so that tx, like ty, is a sum of three.
    const v128_t row_x = wasm_f64x2_add(wasm_f64x2_splat(-(dy * static_cast<double>(sinas))), cx);
    const v128_t row_y = wasm_f64x2_add(wasm_f64x2_splat(dy * static_cast<double>(cosas)), cy);
    std::uint8_t* const dest = composite + y * screen_width + window_left;
    for (int j = 0; j < window_columns; j += 8) {
      const v128_t v =
          float_texels(tex, float_offsets(coordinates(x_cos + j, row_x), coordinates(x_sin + j, row_y)),
                       float_offsets(coordinates(x_cos + j + 4, row_x), coordinates(x_sin + j + 4, row_y)));
      wasm_v128_store64_lane(dest + j, v, 0);
    }
  }
}

void draw_fixed_wasm_narrow(const FixedSteps& st) { draw_fixed_wasm(st, window_columns); }

// The per-pixel kernel as the table takes it, from a view.
template <bool rounded>
void per_pixel_wasm(const PerPixelView& v) {
  draw_per_pixel_doubles_wasm<rounded>(v.cosas, v.sinas, v.centre_x, v.centre_y);
}

}  // namespace

// The 16.16 window kernel steps the 32-bit sums as they wrap, as the plain stepping does, so
// it takes every window, the wrapping ones too. The aligned and integer per-pixel views take
// the portable forms, which this build compiles with its vector instructions too.
constinit const FrameKernels wasm_kernels = {
    SimdLevel::wasm,
    {draw_fixed_tiles16_wasm, "wasm simd tiles", fixed_tiles16_fit},
    {draw_fixed_wasm_narrow, "wasm simd"},
    {draw_fixed_wasm, "wasm simd"},
    {draw_rotate_wasm, "wasm simd"},
    {per_pixel_wasm<false>, per_pixel_wasm<true>, "wasm simd"},
    {draw_aligned<false>, draw_aligned<true>, "portable aligned"},
    {draw_per_pixel_integers<false>, draw_per_pixel_integers<true>, "portable integer"},
    {bilinear_wavefront_wasm, "wasm simd"},
    {trilinear_wavefront_wasm, "wasm simd"},
    {hyperlinear_wavefront_wasm, 16, "wasm simd"},
};

#endif  // TWIRL_WASM_KERNELS
