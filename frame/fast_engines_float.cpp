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

namespace {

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

#if TWIRL_AVX2_KERNELS

// GCC 12's AVX-512 intrinsics leave the unused parts of some results undefined on purpose,
// and its warning takes that for a fault once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// The same loop, which the compiler turns into AVX2 code here (hence always inlined).
template <bool rounded>
TWIRL_AVX2 void draw_aligned_avx2(const PerPixelView& v) {
  aligned_frame<rounded>(v);
}

// Eight rows' texel offsets and bounds from their float coordinates, as RotateScale and
// MathematicalRotateScale take them: inside when 0 <= t < 320 and 0 <= t < 200 (false for
// a NaN), then truncated; only inside lanes are ever used.
TWIRL_AVX2 inline __m256i texels_at(const std::uint8_t* tex, __m256 tx, __m256 ty) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 in_x =
      _mm256_and_ps(_mm256_cmp_ps(tx, zero, _CMP_GE_OQ), _mm256_cmp_ps(tx, _mm256_set1_ps(320.0f), _CMP_LT_OQ));
  const __m256 in_y =
      _mm256_and_ps(_mm256_cmp_ps(ty, zero, _CMP_GE_OQ), _mm256_cmp_ps(ty, _mm256_set1_ps(200.0f), _CMP_LT_OQ));
  const __m256i inside = _mm256_castps_si256(_mm256_and_ps(in_x, in_y));
  const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(ty), _mm256_set1_epi32(screen_width)),
                                          _mm256_cvttps_epi32(tx));
  return gather_texels(tex, offset, inside);
}

TWIRL_AVX2 void draw_rotate_avx2(const FloatSteps& st) {
  // Each row's starting point, summed down the rows as the plain form sums it.
  alignas(32) float start_x[window_rows];
  alignas(32) float start_y[window_rows];
  float_row_starts(st, start_x, start_y);

  const std::uint8_t* const tex = texture;
  const __m256 cosas = _mm256_set1_ps(st.cosas);
  const __m256 sinas = _mm256_set1_ps(st.sinas);
  const __m256i low_byte = _mm256_set1_epi32(0xFF);

  for (int y0 = 0; y0 < window_rows; y0 += 8) {
    __m256 tx = _mm256_load_ps(start_x + y0);
    __m256 ty = _mm256_load_ps(start_y + y0);
    std::uint8_t* const rows = composite + y0 * screen_width + window_left;
    for (int j = 0; j < window_columns; j += 8) {
      // Column k of the eight: lane r is pixel j + k of row y0 + r.
      __m256i column[8];
      for (__m256i& c : column) {
        c = _mm256_and_si256(texels_at(tex, tx, ty), low_byte);
        tx = _mm256_add_ps(cosas, tx);
        ty = _mm256_sub_ps(ty, sinas);
      }
      // Four columns to a lane's four bytes, then two of those to a row's eight.
      const __m256i first =
          _mm256_or_si256(_mm256_or_si256(column[0], _mm256_slli_epi32(column[1], 8)),
                          _mm256_or_si256(_mm256_slli_epi32(column[2], 16), _mm256_slli_epi32(column[3], 24)));
      const __m256i second =
          _mm256_or_si256(_mm256_or_si256(column[4], _mm256_slli_epi32(column[5], 8)),
                          _mm256_or_si256(_mm256_slli_epi32(column[6], 16), _mm256_slli_epi32(column[7], 24)));
      const __m256i rows_0145 = _mm256_unpacklo_epi32(first, second);
      const __m256i rows_2367 = _mm256_unpackhi_epi32(first, second);
      const __m128i r01 = _mm256_castsi256_si128(rows_0145);
      const __m128i r45 = _mm256_extracti128_si256(rows_0145, 1);
      const __m128i r23 = _mm256_castsi256_si128(rows_2367);
      const __m128i r67 = _mm256_extracti128_si256(rows_2367, 1);
      std::uint8_t* const at = rows + j;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 0 * screen_width), r01);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 1 * screen_width), _mm_unpackhi_epi64(r01, r01));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 2 * screen_width), r23);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 3 * screen_width), _mm_unpackhi_epi64(r23, r23));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 4 * screen_width), r45);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 5 * screen_width), _mm_unpackhi_epi64(r45, r45));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 6 * screen_width), r67);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 7 * screen_width), _mm_unpackhi_epi64(r67, r67));
    }
  }
}

// a + b as s + e exactly, s the rounded sum.
TWIRL_AVX2 inline __m256d two_sum(__m256d a, __m256d b, __m256d& e) {
  const __m256d sum = _mm256_add_pd(a, b);
  const __m256d b_part = _mm256_sub_pd(sum, a);
  e = _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(sum, b_part)), _mm256_sub_pd(b, b_part));
  return sum;
}

// p + q + k, every operand and the exact result whole multiples of u below 2^62 u, as the
// double nearest the exact sum where that is exact, and otherwise the one of the two doubles
// either side of it with an odd last bit ("round to odd"). Rounding that double to float,
// or to a whole number, gives exactly what rounding the exact sum would: 53 bits are more
// than two beyond either target, and the odd bit keeps it off every tie.
TWIRL_AVX2 inline __m256d exact_sum(__m256d p, __m256d q, __m256d k) {
  __m256d e1, e2;
  const __m256d s = two_sum(p, q, e1);
  const __m256d h = two_sum(s, k, e2);
  // e1 and e2 are multiples of u below 2^10 u: their sum is exact, and h carries the
  // larger exponent, so one more fast two-sum leaves hi the nearest double, lo the rest.
  const __m256d l = _mm256_add_pd(e1, e2);
  const __m256d hi = _mm256_add_pd(h, l);
  const __m256d lo = _mm256_sub_pd(l, _mm256_sub_pd(hi, h));
  // Toward zero when lo points the other way (one step down in magnitude), then odd.
  const __m256i bits = _mm256_castpd_si256(hi);
  const __m256i inexact = _mm256_castpd_si256(_mm256_cmp_pd(lo, _mm256_setzero_pd(), _CMP_NEQ_OQ));
  const __m256i opposite = _mm256_cmpgt_epi64(_mm256_setzero_si256(), _mm256_xor_si256(bits, _mm256_castpd_si256(lo)));
  const __m256i toward_zero = _mm256_add_epi64(bits, _mm256_and_si256(opposite, inexact));
  return _mm256_castsi256_pd(_mm256_or_si256(toward_zero, _mm256_and_si256(inexact, _mm256_set1_epi64x(1))));
}

// One coordinate of four pixels, p + q + k, as the float the engine rounds it to: the
// nearest float, or first the nearest whole number (ties to even) where the engine takes that.
template <bool rounded, bool pairs>
TWIRL_AVX2 inline __m128 coordinate(__m256d p, __m256d q, __m256d k) {
  __m256d v = pairs ? exact_sum(p, q, k) : _mm256_add_pd(_mm256_add_pd(p, q), k);
  if constexpr (rounded) v = _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_cvtpd_ps(v);
}

// MathematicalRotateScale (rounded = false: each coordinate rounded to float, then
// truncated) and PipelinedFloatingRotateScale (rounded = true: rounded to the nearest
// whole number, ties to even), for views per_pixel_view finds doubles (pairs = false) or
// integers (pairs = true: every value below 2^62 u).
template <bool rounded, bool pairs>
TWIRL_AVX2 void draw_per_pixel_avx2(float cosas, float sinas, float centre_x, float centre_y) {
  // The products with the column offset, exact, once per call.
  alignas(32) double x_cos[window_columns];
  alignas(32) double x_sin[window_columns];
  column_products(cosas, sinas, x_cos, x_sin, window_columns);
  const std::uint8_t* const tex = texture;
  const __m256d cx = _mm256_set1_pd(centre_x);
  const __m256d cy = _mm256_set1_pd(centre_y);

  for (int y = 0; y < window_rows; ++y) {
    const double dy = y - 100;
    // Negated (exactly) so that tx, like ty, is a sum of three.
    const __m256d minus_y_sin = _mm256_set1_pd(-(dy * static_cast<double>(sinas)));
    const __m256d y_cos = _mm256_set1_pd(dy * static_cast<double>(cosas));
    std::uint8_t* const dest = composite + y * screen_width + window_left;
    for (int j = 0; j < window_columns; j += 8) {
      // tx = (dx*cosas - dy*sinas) + 160 and ty = (dx*sinas + dy*cosas) + 100.
      const __m128 tx_lo = coordinate<rounded, pairs>(_mm256_load_pd(x_cos + j), minus_y_sin, cx);
      const __m128 tx_hi = coordinate<rounded, pairs>(_mm256_load_pd(x_cos + j + 4), minus_y_sin, cx);
      const __m128 ty_lo = coordinate<rounded, pairs>(_mm256_load_pd(x_sin + j), y_cos, cy);
      const __m128 ty_hi = coordinate<rounded, pairs>(_mm256_load_pd(x_sin + j + 4), y_cos, cy);
      // A whole number held as float compares and truncates as the extended one does: a
      // value of 320 or more stays so when rounded to float, and one below it is exact.
      store_low_bytes(dest + j, texels_at(tex, _mm256_set_m128(tx_hi, tx_lo), _mm256_set_m128(ty_hi, ty_lo)));
    }
  }
}

// The same with eight doubles a vector, sixteen pixels a step: eight rows' offsets and inside
// bits go straight into 8x8 blocks (PixelBlocks), then their texels come from a table of the
// picture's rows by byte permutes where a block's texels allow (fetch_blocks_avx512), else by
// plain loads. (A gather of sixteen measured half as fast as the plain loads here.) The
// aligned form likewise. Handing over blocks rather than rows lets a block's offsets come
// back in two loads and its place against the picture in one word, with its extremes at the
// corners the steps' signs name (block_corners) instead of found among four.
// exact_index for eight values at once, as offsets (index times stride) or outside.
template <bool rounded>
TWIRL_AVX512 inline __m256i exact_offsets_512(__m512i n, const PerPixelView& v, int limit, std::int32_t stride) {
  __mmask8 inside;
  __m256i index;
  if constexpr (rounded) {
    const __m128i shift = _mm_cvtsi32_si128(v.shift);
    const __m512i odd = _mm512_and_si512(_mm512_srl_epi64(n, shift), _mm512_set1_epi64(1));
    const __m512i m =
        _mm512_add_epi64(_mm512_add_epi64(n, _mm512_set1_epi64((std::int64_t{1} << (v.shift - 1)) - 1)), odd);
    const __m512i q = _mm512_sra_epi64(m, shift);
    inside = _mm512_cmpge_epi64_mask(m, _mm512_setzero_si512()) & _mm512_cmplt_epi64_mask(q, _mm512_set1_epi64(limit));
    index = _mm512_cvtepi64_epi32(q);
  } else {
    const __m256 f = _mm256_mul_ps(_mm512_cvtepi64_ps(n), _mm256_set1_ps(v.unit));
    inside = _mm256_cmp_ps_mask(f, _mm256_setzero_ps(), _CMP_GE_OQ) &
             _mm256_cmp_ps_mask(f, _mm256_set1_ps(static_cast<float>(limit)), _CMP_LT_OQ);
    index = _mm256_cvttps_epi32(f);
  }
  return _mm256_mask_mullo_epi32(_mm256_set1_epi32(outside), inside, index, _mm256_set1_epi32(stride));
}

// line_of for eight lines of one step at once: the same halving, every lane in step.
template <bool rounded>
TWIRL_AVX512 inline void lines_of_512(const std::int64_t* start, std::int64_t step, const PerPixelView& v, int limit,
                                      std::int32_t stride, std::int32_t* first, std::int32_t* last,
                                      std::int32_t* turn) {
  const __m512i s = _mm512_loadu_si512(start);
  const __m512i d = _mm512_set1_epi64(step);
  const auto value = [&](__m512i k) TWIRL_AVX512 {
    return exact_offsets_512<rounded>(_mm512_add_epi64(s, _mm512_mullo_epi64(k, d)), v, limit, stride);
  };
  const __m256i f = value(_mm512_setzero_si512());
  const __m256i l = value(_mm512_set1_epi64(199));
  __m512i low = _mm512_setzero_si512(), high = _mm512_set1_epi64(199);
  // 199 positions halve to one in eight steps; a lane already there stays there.
  for (int step_count = 0; step_count < 8; ++step_count) {
    const __m512i mid = _mm512_srli_epi64(_mm512_add_epi64(low, high), 1);
    const __mmask8 takes_first = _mm256_cmpeq_epi32_mask(value(mid), f);
    low = _mm512_mask_mov_epi64(low, takes_first, mid);
    high = _mm512_mask_mov_epi64(high, static_cast<__mmask8>(~takes_first), mid);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(first), f);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(last), l);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(turn),
                      _mm256_maskz_mov_epi32(_mm256_cmpneq_epi32_mask(f, l), _mm512_cvtepi64_epi32(high)));
}

// aligned_lines, eight lines at a time.
template <bool rounded>
TWIRL_AVX512 void aligned_lines_avx512(const PerPixelView& v, AlignedLines& lines) {
  const bool cos_small = std::fabs(v.cosas) <= std::fabs(v.sinas);
  const std::int64_t small = cos_small ? v.cos_u : v.sin_u;
  alignas(64) std::int64_t start[8];
  alignas(64) std::int32_t first[8], last[8], turn[8];
  for (int y0 = 0; y0 < window_rows; y0 += 8) {
    for (int k = 0; k < 8; ++k) {
      const std::int64_t dy = y0 + k - 100;
      start[k] =
          cos_small ? -100 * v.cos_u - dy * v.sin_u + v.centre_x_u : -100 * v.sin_u + dy * v.cos_u + v.centre_y_u;
    }
    if (cos_small) lines_of_512<rounded>(start, small, v, screen_width, 1, first, last, turn);
    else lines_of_512<rounded>(start, small, v, screen_height, screen_width, first, last, turn);
    for (int k = 0; k < 8; ++k) lines.rows[y0 + k] = {first[k], last[k], turn[k]};
  }
  for (int x0 = 0; x0 < window_columns; x0 += 8) {
    for (int k = 0; k < 8; ++k) {
      const std::int64_t dx = x0 + k - 100;
      start[k] = cos_small ? dx * v.sin_u - 100 * v.cos_u + v.centre_y_u : dx * v.cos_u + 100 * v.sin_u + v.centre_x_u;
    }
    if (cos_small)
      lines_of_512<rounded>(start, small, v, screen_height, screen_width, lines.column_first + x0,
                            lines.column_last + x0, lines.column_turn + x0);
    else
      lines_of_512<rounded>(start, -small, v, screen_width, 1, lines.column_first + x0, lines.column_last + x0,
                            lines.column_turn + x0);
  }
}

// Sixteen pixels of row i of blocks t and t + 1: their offsets (0 for the lanes outside)
// and which are inside.
TWIRL_AVX512 inline void put_blocks(PixelBlocks& blocks, int t, int i, __m512i at, __mmask16 inside) {
  const __m256i packed = _mm512_cvtepi32_epi16(_mm512_maskz_mov_epi32(inside, at));
  _mm_store_si128(reinterpret_cast<__m128i*>(blocks.offset[t] + 8 * i), _mm256_castsi256_si128(packed));
  _mm_store_si128(reinterpret_cast<__m128i*>(blocks.offset[t + 1] + 8 * i), _mm256_extracti128_si256(packed, 1));
  blocks.inside[t][i] = static_cast<std::uint8_t>(inside);
  blocks.inside[t + 1][i] = static_cast<std::uint8_t>(inside >> 8);
}

// aligned_row, sixteen pixels a step, into the blocks; the last step's eight columns past
// the window are outside.
TWIRL_AVX512 inline void aligned_blocks(const AlignedLines& lines, int y, PixelBlocks& blocks) {
  const Line row = lines.rows[y];
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i turn = _mm512_set1_epi32(row.turn), first = _mm512_set1_epi32(row.first);
  const __m512i last = _mm512_set1_epi32(row.last), here = _mm512_set1_epi32(y);
  const __m512i end = _mm512_set1_epi32(frame_bytes);
  const auto step = [&](int j, __mmask16 lanes) TWIRL_AVX512 {
    const __m512i x = _mm512_add_epi32(lane, _mm512_set1_epi32(j));
    const __m512i across = _mm512_mask_blend_epi32(_mm512_cmplt_epi32_mask(x, turn), last, first);
    const __m512i column_turn = _mm512_maskz_loadu_epi32(lanes, lines.column_turn + j);
    const __m512i down = _mm512_mask_blend_epi32(_mm512_cmplt_epi32_mask(here, column_turn),
                                                 _mm512_maskz_loadu_epi32(lanes, lines.column_last + j),
                                                 _mm512_maskz_loadu_epi32(lanes, lines.column_first + j));
    const __m512i at = _mm512_add_epi32(across, down);
    put_blocks(blocks, j / 8, y % 8, at, _mm512_mask_cmplt_epi32_mask(lanes, at, end));
  };
  constexpr int whole = window_columns / 16 * 16;
  for (int j = 0; j < whole; j += 16) step(j, 0xFFFF);
  step(whole, static_cast<__mmask16>((1u << (window_columns - whole)) - 1));
}

template <bool rounded>
TWIRL_AVX512 void draw_aligned_avx512(const PerPixelView& v) {
  AlignedLines lines;
  aligned_lines_avx512<rounded>(v, lines);
  PixelBlocks blocks;
  const BlockCorners corners = block_corners(v.cosas, v.sinas);
  for (int y = 0; y < window_rows; ++y) {
    aligned_blocks(lines, y, blocks);
    if (y % 8 == 7) fetch_blocks_avx512(composite + (y - 7) * screen_width + window_left, texture, blocks, corners);
  }
}

TWIRL_AVX512 inline __m512d two_sum_512(__m512d a, __m512d b, __m512d& e) {
  const __m512d sum = _mm512_add_pd(a, b);
  const __m512d b_part = _mm512_sub_pd(sum, a);
  e = _mm512_add_pd(_mm512_sub_pd(a, _mm512_sub_pd(sum, b_part)), _mm512_sub_pd(b, b_part));
  return sum;
}

// exact_sum, eight lanes.
TWIRL_AVX512 inline __m512d exact_sum_512(__m512d p, __m512d q, __m512d k) {
  __m512d e1, e2;
  const __m512d s = two_sum_512(p, q, e1);
  const __m512d h = two_sum_512(s, k, e2);
  const __m512d l = _mm512_add_pd(e1, e2);
  const __m512d hi = _mm512_add_pd(h, l);
  const __m512d lo = _mm512_sub_pd(l, _mm512_sub_pd(hi, h));
  const __m512i bits = _mm512_castpd_si512(hi);
  const __m512i one = _mm512_set1_epi64(1);
  const __mmask8 inexact = _mm512_cmp_pd_mask(lo, _mm512_setzero_pd(), _CMP_NEQ_OQ);
  const __mmask8 opposite =
      _mm512_cmplt_epi64_mask(_mm512_xor_si512(bits, _mm512_castpd_si512(lo)), _mm512_setzero_si512());
  const __m512i toward_zero = _mm512_mask_sub_epi64(bits, opposite & inexact, bits, one);
  return _mm512_castsi512_pd(_mm512_mask_or_epi64(toward_zero, inexact, toward_zero, one));
}

// p + q + k; where every value of the view is exact in a double (pairs false), q + k is
// formed once per row by the caller and passed as q with k 0: the sum is exact in any order.
template <bool pairs>
TWIRL_AVX512 inline __m512d sum_512(__m512d p, __m512d q, __m512d k) {
  return pairs ? exact_sum_512(p, q, k) : _mm512_add_pd(p, q);
}

// MathematicalRotateScale's coordinate: the sum rounded to float.
template <bool pairs>
TWIRL_AVX512 inline __m256 coordinate_512(__m512d p, __m512d q, __m512d k) {
  return _mm512_cvtpd_ps(sum_512<pairs>(p, q, k));
}

// PipelinedFloatingRotateScale's texel index of p + q + k: the
// nearest whole number, ties to even, straight from the double. A value past the 32-bit
// range converts to the smallest integer, which, like any negative one, is no unsigned index
// below 320 or 200.
template <bool pairs>
TWIRL_AVX512 inline __m256i rounded_index_512(__m512d p, __m512d q, __m512d k) {
  return _mm512_cvt_roundpd_epi32(sum_512<pairs>(p, q, k), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

template <bool rounded, bool pairs>
TWIRL_AVX512 void draw_per_pixel_avx512(float cosas, float sinas, float centre_x, float centre_y) {
  // Padded to whole steps of sixteen; the last eight columns are formed and never fetched.
  constexpr int padded = (window_columns + 15) / 16 * 16;
  alignas(64) double x_cos[padded];
  alignas(64) double x_sin[padded];
  column_products(cosas, sinas, x_cos, x_sin, padded);
  const std::uint8_t* const tex = texture;
  const __m512d cx = _mm512_set1_pd(centre_x);
  const __m512d cy = _mm512_set1_pd(centre_y);
  // Eight rows' offsets and inside bits, then their texels by blocks.
  static_assert(padded <= 8 * PixelBlocks::count);
  PixelBlocks blocks;
  const BlockCorners corners = block_corners(cosas, sinas);

  for (int y = 0; y < window_rows; ++y) {
    const double dy = y - 100;
    // Exact, as every sum of the view: with pairs false these carry the centre as well.
    const __m512d minus_y_sin = _mm512_set1_pd(-(dy * static_cast<double>(sinas)) + (pairs ? 0.0 : double{centre_x}));
    const __m512d y_cos = _mm512_set1_pd(dy * static_cast<double>(cosas) + (pairs ? 0.0 : double{centre_y}));
    for (int j = 0; j < padded; j += 16) {
      __m512i X, Y;
      if constexpr (rounded) {
        X = _mm512_inserti64x4(
            _mm512_castsi256_si512(rounded_index_512<pairs>(_mm512_load_pd(x_cos + j), minus_y_sin, cx)),
            rounded_index_512<pairs>(_mm512_load_pd(x_cos + j + 8), minus_y_sin, cx), 1);
        Y = _mm512_inserti64x4(_mm512_castsi256_si512(rounded_index_512<pairs>(_mm512_load_pd(x_sin + j), y_cos, cy)),
                               rounded_index_512<pairs>(_mm512_load_pd(x_sin + j + 8), y_cos, cy), 1);
      } else {
        const __m256 tx_lo = coordinate_512<pairs>(_mm512_load_pd(x_cos + j), minus_y_sin, cx);
        const __m256 tx_hi = coordinate_512<pairs>(_mm512_load_pd(x_cos + j + 8), minus_y_sin, cx);
        const __m256 ty_lo = coordinate_512<pairs>(_mm512_load_pd(x_sin + j), y_cos, cy);
        const __m256 ty_hi = coordinate_512<pairs>(_mm512_load_pd(x_sin + j + 8), y_cos, cy);
        const __m512 tx = _mm512_insertf32x8(_mm512_castps256_ps512(tx_lo), tx_hi, 1);
        const __m512 ty = _mm512_insertf32x8(_mm512_castps256_ps512(ty_lo), ty_hi, 1);
        // As texels_at: inside when 0 <= t < 320 and 0 <= t < 200, then truncated. Rounded
        // down instead, the floats inside keep their index, any below 0 (but -0) falls below
        // it, and a NaN or a value past the 32-bit range converts to the smallest integer:
        // an unsigned test of the index then says inside exactly where the float tests do.
        X = _mm512_cvt_roundps_epi32(tx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        Y = _mm512_cvt_roundps_epi32(ty, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
      }
      const __mmask16 inside = _mm512_cmplt_epu32_mask(X, _mm512_set1_epi32(screen_width)) &
                               _mm512_cmplt_epu32_mask(Y, _mm512_set1_epi32(screen_height));
      const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(Y, _mm512_set1_epi32(screen_width)), X);
      put_blocks(blocks, j / 8, y % 8, at, inside);
    }
    if (y % 8 == 7) fetch_blocks_avx512(composite + (y - 7) * screen_width + window_left, tex, blocks, corners);
  }
}

#endif  // TWIRL_AVX2_KERNELS

// The forms a per-pixel view can take, best first, and their names for reports.
enum class PerPixelForm {
  avx512_doubles,
  avx512_aligned,
  avx512_pairs,
  avx2_doubles,
  avx2_aligned,
  avx2_pairs,
  wasm_doubles,
  doubles,
  aligned,
  integers,
  blocks,
  aligned_blocks,
  reference
};

PerPixelForm choose(const PerPixelView& v) {
  if (v.kind == PerPixel::plain) return PerPixelForm::reference;
  if (portable_tiles_forced()) return v.aligned ? PerPixelForm::aligned_blocks : PerPixelForm::blocks;
  if (TWIRL_AVX2_KERNELS && simd_level() >= SimdLevel::avx512) {
    if (v.aligned) return PerPixelForm::avx512_aligned;
    return v.kind == PerPixel::doubles ? PerPixelForm::avx512_doubles : PerPixelForm::avx512_pairs;
  }
  if (TWIRL_AVX2_KERNELS && simd_paths_active()) {
    if (v.aligned) return PerPixelForm::avx2_aligned;
    return v.kind == PerPixel::doubles ? PerPixelForm::avx2_doubles : PerPixelForm::avx2_pairs;
  }
  // The aligned and integer views take the portable forms, which this build compiles with
  // its vector instructions too.
  if (TWIRL_WASM_KERNELS && simd_paths_active() && !v.aligned && v.kind == PerPixel::doubles)
    return PerPixelForm::wasm_doubles;
  if (v.aligned) return PerPixelForm::aligned;
  return v.kind == PerPixel::doubles ? PerPixelForm::doubles : PerPixelForm::integers;
}

const char* form_name(PerPixelForm f) {
  switch (f) {
    case PerPixelForm::avx512_doubles: return "avx512";
    case PerPixelForm::avx512_aligned: return "avx512 aligned";
    case PerPixelForm::avx512_pairs: return "avx512 pairs";
    case PerPixelForm::avx2_doubles: return "avx2";
    case PerPixelForm::avx2_aligned: return "avx2 aligned";
    case PerPixelForm::avx2_pairs: return "avx2 pairs";
    case PerPixelForm::wasm_doubles: return "wasm simd";
    case PerPixelForm::doubles: return "portable";
    case PerPixelForm::aligned: return "portable aligned";
    case PerPixelForm::integers: return "portable integer";
    case PerPixelForm::blocks: return "portable blocks";
    case PerPixelForm::aligned_blocks: return "portable aligned blocks";
    default: return "reference";
  }
}

template <bool rounded>
bool draw_per_pixel(const PerPixelView& v) {
  switch (choose(v)) {
#if TWIRL_AVX2_KERNELS
    case PerPixelForm::avx512_doubles:
      draw_per_pixel_avx512<rounded, false>(v.cosas, v.sinas, v.centre_x, v.centre_y);
      return true;
    case PerPixelForm::avx512_aligned: draw_aligned_avx512<rounded>(v); return true;
    case PerPixelForm::avx512_pairs:
      draw_per_pixel_avx512<rounded, true>(v.cosas, v.sinas, v.centre_x, v.centre_y);
      return true;
    case PerPixelForm::avx2_doubles:
      draw_per_pixel_avx2<rounded, false>(v.cosas, v.sinas, v.centre_x, v.centre_y);
      return true;
    case PerPixelForm::avx2_aligned: draw_aligned_avx2<rounded>(v); return true;
    case PerPixelForm::avx2_pairs:
      draw_per_pixel_avx2<rounded, true>(v.cosas, v.sinas, v.centre_x, v.centre_y);
      return true;
#endif
#if TWIRL_WASM_KERNELS
    case PerPixelForm::wasm_doubles:
      draw_per_pixel_doubles_wasm<rounded>(v.cosas, v.sinas, v.centre_x, v.centre_y);
      return true;
#endif
    case PerPixelForm::doubles: draw_per_pixel_doubles<rounded>(v); return true;
    case PerPixelForm::aligned: draw_aligned<rounded>(v); return true;
    case PerPixelForm::integers: draw_per_pixel_integers<rounded>(v); return true;
    case PerPixelForm::blocks:
    case PerPixelForm::aligned_blocks: draw_blocks_portable<rounded>(v); return true;
    default: return false;
  }
}

}  // namespace

bool draw_per_pixel_fast(bool rounded, const FloatTrig& trig, float centre_x, float centre_y) {
  const PerPixelView v = per_pixel_view(trig, centre_x, centre_y);
  return rounded ? draw_per_pixel<true>(v) : draw_per_pixel<false>(v);
}

const char* per_pixel_form(const FloatTrig& trig, float centre_x, float centre_y) {
  return form_name(choose(per_pixel_view(trig, centre_x, centre_y)));
}

const char* per_pixel_from_steps(bool rounded, float cosas, float sinas, bool aligned) {
  const float centre_x = rounded ? widthconst : 160.0f;
  const float centre_y = rounded ? heightconst : 100.0f;
  PerPixelView v = per_pixel_view(FloatTrig{sinas, cosas}, centre_x, centre_y);
  v.aligned = v.aligned && aligned;
  if (!(rounded ? draw_per_pixel<true>(v) : draw_per_pixel<false>(v))) return nullptr;
  return form_name(choose(v));
}

void RotateScale_fast(float scale, float angle) {
#if TWIRL_AVX2_KERNELS
  if (simd_paths_active()) return draw_rotate_avx2(rotate_steps(scale, angle));
#elif TWIRL_WASM_KERNELS
  if (simd_paths_active()) return draw_rotate_wasm(rotate_steps(scale, angle));
#endif
  RotateScale(scale, angle);
}

const char* RotateScale_form(float, float) {
  if (!simd_paths_active()) return "reference";
  return TWIRL_WASM_KERNELS ? "wasm simd" : TWIRL_AVX2_KERNELS ? "avx2" : "reference";
}

void MathematicalRotateScale_fast(float scale, float angle) {
  if (!draw_per_pixel_fast(false, per_pixel_trig(scale, angle), 160.0f, 100.0f)) MathematicalRotateScale(scale, angle);
}

const char* MathematicalRotateScale_form(float scale, float angle) {
  return per_pixel_form(per_pixel_trig(scale, angle), 160.0f, 100.0f);
}
