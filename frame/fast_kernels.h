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
// no check at run time (wasm_engines.cpp, wasm_filters.cpp).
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
// draws them (wide steps, or no AVX2 form in this build or processor).
bool draw_fixed_fast(const FixedSteps& st);
const char* fixed_form(const FixedSteps& st);

// The per-pixel engines' fast form (rounded as above) for a view's trig and centre: false
// where only the plain form draws it; the form's name for reports.
bool draw_per_pixel_fast(bool rounded, const FloatTrig& trig, float centre_x, float centre_y);
const char* per_pixel_form(const FloatTrig& trig, float centre_x, float centre_y);

// Set by force_portable_tiles: the 16.16 engines take their tiles in portable code.
bool portable_tiles_forced();

// The 16.16 tile forms (fast_engines_tiles.cpp): an 8x8 tile of the window at scales up to
// about 1.4 reads texels within sixteen columns and sixteen rows of the picture, which one
// table of sixteen row spans holds. fixed_tiles_fit says whether a view's steps keep every
// tile so; the two renderings draw columns 60..259 of rows 0..199 from the same tiles and
// tables, by byte permutes (AVX-512 VBMI) or in plain C++.
bool fixed_tiles_fit(const FixedSteps& st);
void draw_fixed_tiles_portable(const FixedSteps& st);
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
// fetch_blocks_avx512, so that every processor proves the method ("portable blocks").
void fetch_blocks_portable(std::uint8_t* dest, const std::uint8_t* tex, const PixelBlocks& blocks,
                           const BlockCorners& corners);

#if TWIRL_AVX2_KERNELS
void draw_fixed_tiles_avx512(const FixedSteps& st);
// Eight window rows (columns 60..259) from their blocks: a block wholly inside the picture
// whose texels lie within sixteen columns and rows takes one table of the picture's rows and
// byte permutes; a block wholly outside stores 0, any other plain loads. AVX-512 VBMI.
void fetch_blocks_avx512(std::uint8_t* dest, const std::uint8_t* tex, const PixelBlocks& blocks,
                         const BlockCorners& corners);
#endif

#if TWIRL_WASM_KERNELS
// The WebAssembly SIMD forms: the 16.16 engines for narrow steps, RotateScale, and the
// per-pixel engines for views exact in doubles (rounded as above).
// columns: the window's width from column 60 (200, or twirlite's 201).
void draw_fixed_wasm(const FixedSteps& st, int columns = window_columns);
void draw_rotate_wasm(const FloatSteps& st);
template <bool rounded>
void draw_per_pixel_doubles_wasm(float cosas, float sinas, float centre_x, float centre_y);
#endif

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

#if TWIRL_AVX2_KERNELS

// The last offset from which a four-byte load stays inside the picture.
inline constexpr int last_whole_load = 320 * 200 - 4;

// The texels at the given offsets for the lanes set in inside, 0 for the others, each in
// bits 0..7 of its lane with whatever bytes follow it in the picture above.
TWIRL_AVX2 inline __m256i gather_texels(const std::uint8_t* tex, __m256i offset, __m256i inside) {
  // A gather loads four bytes a lane. For the picture's last three texels that would reach
  // past its end, so those load the last whole word and shift their byte down. Lanes that
  // are outside load nothing and stay 0, whatever their offset.
  const __m256i base = _mm256_min_epu32(offset, _mm256_set1_epi32(last_whole_load));
  const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(offset, base), 3);
  const __m256i words =
      _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(tex), base, inside, 1);
  return _mm256_srlv_epi32(words, shift);
}

// The low byte of each of the eight lanes, in order, in the low eight bytes.
TWIRL_AVX2 inline __m128i low_bytes_128(__m256i lanes) {
  const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lanes, pick), _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1)));
}

// The same, stored as eight bytes.
TWIRL_AVX2 inline void store_low_bytes(std::uint8_t* dest, __m256i lanes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), low_bytes_128(lanes));
}

#endif  // TWIRL_AVX2_KERNELS
