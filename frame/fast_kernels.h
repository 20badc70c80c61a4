// Inside frame/ only: whether this build carries the AVX2 forms at all, and what the faster
// engine files share. The AVX2 forms are compiled per function with a target attribute,
// never with a global -mavx2, so the rest of the program runs on any x86-64 and the forms
// are only entered after the processor check. Everything outside the TWIRL_AVX2_KERNELS
// blocks is plain C++ that every processor builds.
//
// The vector forms are written with the compiler's intrinsics, not a portable SIMD library:
// their bytes rest on exact instruction semantics (truncating conversions under masks, the
// byte permutes of AVX-512 VBMI, which Highway 1.0.3 does not offer across a whole vector),
// and the one kernel tried both ways (the per-pixel engines' offsets and masks from their
// doubles) ran 1.5 times as long through Highway's AVX-512 target as by hand, its
// conversions and narrowings carrying the saturation its semantics promise. The portable
// renderings (the tiles, the per-pixel forms) hold each method to every processor instead.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/engine_math.h"
#include "frame/frame.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TWIRL_AVX2_KERNELS 1
#define TWIRL_AVX2 __attribute__((target("avx2")))
// The AVX-512 forms need the byte permutes (VBMI) and the byte and word forms (BW) beside
// the foundation; the processor check asks for all of them together.
#define TWIRL_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))
#else
#define TWIRL_AVX2_KERNELS 0
#define TWIRL_AVX2
#define TWIRL_AVX512
#endif

#if TWIRL_AVX2_KERNELS
#include <immintrin.h>
#endif

// A module built for WebAssembly SIMD runs only where the engine has it, so its forms need
// no check at run time (engines_wasm.cpp, filters_wasm.cpp).
#if defined(__wasm_simd128__)
#define TWIRL_WASM_KERNELS 1
#else
#define TWIRL_WASM_KERNELS 0
#endif

// For the tests of frame/ only: the per-pixel engines' fast form drawn from the given steps,
// as if a view had produced them (rounded: PipelinedFloatingRotateScale's, else
// MathematicalRotateScale's). Steps no view gives can be chosen so that a coordinate lies
// within a hair of a rounding boundary. aligned false keeps the aligned forms out, so that
// the forms that carry every pixel's sums are shown the same steps. Returns the form's name
// (as engine_form gives it), or null, with nothing drawn, where the plain form would draw.
const char* per_pixel_from_steps(bool rounded, float cosas, float sinas, bool aligned = true);

// The 16.16 engines' fast form once their steps are known: false where only the plain form
// draws them (wide steps, or no 16.16 form at the level in force).
bool draw_fixed_fast(const FixedSteps& st);
const char* fixed_form(const FixedSteps& st);

// The per-pixel engines' fast form (rounded as above) for a view's trig and centre: false
// where only the plain form draws it; the form's name for reports.
bool draw_per_pixel_fast(bool rounded, const FloatTrig& trig, float centre_x, float centre_y);
const char* per_pixel_form(const FloatTrig& trig, float centre_x, float centre_y);

// The 16.16 engines' span tiles (fast_engines_spans.cpp): tiles of 64 pixels, of a shape the
// view chooses, whose texels one table of up to 256 bytes of the picture's rows holds, at
// scales up to about 2. fixed_tiles_fit says whether some shape's tiles fit a view's steps;
// the two renderings draw columns 60..259 of rows 0..199 from the same plan, tiles and
// tables, by byte permutes (AVX-512 VBMI, fast_engines_spans_avx512.cpp) or in plain C++.
bool fixed_tiles_fit(const FixedSteps& st);
void draw_span_tiles_portable(const FixedSteps& st);
#if TWIRL_AVX2_KERNELS
void draw_span_tiles_avx512(const FixedSteps& st);
// RotateScale with AVX-512 (engines_float_avx512.cpp).
void draw_rotate_avx512(const FloatSteps& st);
#endif
// The per-pixel engines' block forms take eight window rows at a time as blocks of 8x8 pixels:
// block t holds columns 8t..8t+7, its pixel (i, k) at 8i + k, with the texel's offset (any
// texel where it is outside) and a bit set where it is inside. One block more than the
// window's 25 takes the padding of steps of sixteen columns and is never drawn.
struct PixelBlocks {
  static constexpr int count = 26;
  alignas(64) std::uint16_t offset[count][64];
  alignas(8) std::uint8_t inside[count][8];  // byte i: row i's bits
};

// Where in every block of a view its texels' lowest and highest X and Y lie (0, 7, 56 or 63):
// the per-pixel engines' texel coordinates are monotone in the exact affine ones, so at the
// corners that the signs of the steps name, the same for every block.
struct BlockCorners {
  int x_low, x_high, y_low, y_high;
};
BlockCorners block_corners(float cosas, float sinas);

// Eight window rows (columns 60..259) from their blocks in plain C++, by the same tables as
// AVX-512's (engines_avx512.cpp), so that every processor proves the method ("portable blocks").
void fetch_blocks_portable(std::uint8_t* dest, const std::uint8_t* tex, const PixelBlocks& blocks,
                           const BlockCorners& corners);

// RotateScale's vector forms: each window row's starting point, summed down the rows as
// the plain form sums it (its rows then step side by side, one a lane).
inline void float_row_starts(const FloatSteps& st, float* start_x, float* start_y) {
  float xc = st.xc;
  float yc = st.yc;
  for (int y = 0; y < window_rows; ++y) {
    start_x[y] = xc;
    start_y[y] = yc;
    xc = st.sinas + xc;
    yc = st.cosas + yc;
  }
}

// The per-pixel forms: each column's offset from the centre (j - 100) times the view's
// floats, exact in doubles, once a frame; count may run past the window to fill a vector.
inline void column_products(float cosas, float sinas, double* x_cos, double* x_sin, int count) {
  for (int j = 0; j < count; ++j) {
    const double dx = j - 100;
    x_cos[j] = dx * static_cast<double>(cosas);
    x_sin[j] = dx * static_cast<double>(sinas);
  }
}

// One window row from its texel offsets and masks (0xFF inside, 0 outside, where the offset
// is any texel): eight plain loads per eight pixels, masked and stored as one word. On this
// processor's kind a gather of eight costs more than the eight loads it stands for.
inline void fetch_row(std::uint8_t* dest, const std::uint8_t* tex, const std::uint16_t* offset,
                      const std::uint8_t* mask) {
  for (int j = 0; j < 200; j += 8) {
    std::uint64_t m;
    std::memcpy(&m, mask + j, 8);
    std::uint64_t v = 0;
    // A group wholly outside, as most are at large scales, loads nothing.
    if (m != 0) {
      for (int k = 0; k < 8; ++k) v |= std::uint64_t{tex[offset[j + k]]} << (8 * k);
      v &= m;
    }
    std::memcpy(dest + j, &v, 8);
  }
}
