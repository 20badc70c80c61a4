// The engines' faster forms. Each computes exactly the numbers its plain form computes,
// only more of them at a time, and is entered only where that can be shown for the view:
//
// - The 16.16 engines: eight pixels per step. Pixel k of a group is k column steps along
//   the row, the same 32-bit sums the plain stepping reaches. Near-upright views fetch a
//   group that lies on one texel row with one load and a byte shuffle; other views form
//   a row's offsets first and fetch with plain loads. A wide view (|scale| above 230 or so)
//   goes to the plain 64-bit stepping.
// - RotateScale: its float sums accumulate along a row, so no pixel of a row can be had
//   before the one to its left; the rows, though, are independent once their starting
//   points are known. Eight rows step side by side, one per lane, with the very float
//   additions of the plain form, and every eight columns are turned back into rows.
// - The per-pixel engines: their coordinates are sums of products of a float with a
//   whole number below 101. Where every such value of the view is exact in the extended
//   form (see per_pixel_kind), doubles, or pairs of doubles, reach the same exact values,
//   and the one rounding of each coordinate is made as the extended form makes it; other
//   views take the plain extended form.
//
// Every form reads texel Y*320 + X where the plain forms read y320[Y] + X: the table holds
// exactly those offsets for as long as either program runs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/fast_kernels.h"
#include "frame/fast_paths.h"
#include "frame/frame.h"

#if TWIRL_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace {

#if TWIRL_AVX2_KERNELS

// How the per-pixel engines can take a view. Every value MathematicalRotateScale or
// PipelinedFloatingRotateScale forms on the way to a coordinate, from cosas, sinas, the whole
// offsets dx, dy (|dx|, |dy| <= 100) and the centre constants, is a whole multiple of u, the
// smallest unit in the last place among those floats, and none exceeds
// 100 * (|cosas| + |sinas|) + 160 in size.
// - doubles: all below 2^52 u (a bit to spare). A double holds each exactly, as the 64-bit
//   extended form does, and both round the one exact value once.
// - pairs: all below 2^62 u. The extended form still holds each exactly, a double no longer
//   does: the sums are carried as pairs of doubles whose sum is exact (see exact_sum). This
//   is the case of the quarter turns, where one of the two steps is tiny beside the other.
// - plain: beyond that (enormous or vanishing scales, non-finite values) the extended form
//   may round on the way, and the plain form draws the view.
enum class PerPixel { doubles, pairs, plain };

PerPixel per_pixel_kind(float cosas, float sinas, float centre_x, float centre_y) {
  if (!std::isfinite(cosas) || !std::isfinite(sinas)) return PerPixel::plain;
  int unit = 1000;
  for (const float f : {cosas, sinas, centre_x, centre_y}) {
    if (f == 0.0f) continue;
    int exponent;
    std::frexp(f, &exponent);  // f = m * 2^exponent, 0.5 <= |m| < 1, m of 24 bits
    unit = std::min(unit, exponent - 24);
  }
  const Extended reach = Extended(100) * (abs(Extended(cosas)) + abs(Extended(sinas))) +
                         Extended(std::max(std::fabs(centre_x), std::fabs(centre_y)));
  if (reach <= Extended::pow2(52 + unit)) return PerPixel::doubles;
  if (reach <= Extended::pow2(62 + unit)) return PerPixel::pairs;
  return PerPixel::plain;
}

// The last offset from which a four-byte load stays inside the picture.
constexpr int last_whole_load = frame_bytes - 4;

// The texels at the given offsets for the lanes set in inside, 0 for the others, each in
// bits 0..7 of its lane with whatever bytes follow it in the picture above.
TWIRL_AVX2 inline __m256i gather_texels(const std::uint8_t* tex, __m256i offset, __m256i inside) {
  // A gather loads four bytes a lane. For the picture's last three texels that would reach
  // past its end, so those load the last whole word and shift their byte down. Lanes that
  // are outside load nothing and stay 0, whatever their offset.
  const __m256i base = _mm256_min_epu32(offset, _mm256_set1_epi32(last_whole_load));
  const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(offset, base), 3);
  const __m256i words = _mm256_mask_i32gather_epi32(
      _mm256_setzero_si256(), reinterpret_cast<const int*>(tex), base, inside, 1);
  return _mm256_srlv_epi32(words, shift);
}

// The low byte of each of the eight lanes, in order, in the low eight bytes.
TWIRL_AVX2 inline __m128i low_bytes_128(__m256i lanes) {
  const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lanes, pick),
                                                            _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1)));
}

// The same, stored as eight bytes.
TWIRL_AVX2 inline void store_low_bytes(std::uint8_t* dest, __m256i lanes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), low_bytes_128(lanes));
}

// The 16.16 kernels share the per-pixel arithmetic: pixel k of a group of eight lies k
// column steps along the row, the same 32-bit sums the plain stepping reaches. The integer
// parts sit side by side, X in the low and Y in the high half of a lane: inside exactly when
// neither half exceeds its last texel read unsigned (a negative coordinate has an upper half
// of 0x8000 or more), and Y*320 + X is one multiply-add.
struct FixedLanes {
  __m256i along_x, along_y;  // k * cosas and -k * sinas, k = 0..7
  __m256i step_x, step_y;    // the same for k = 8
};

TWIRL_AVX2 inline FixedLanes fixed_lanes(std::uint32_t sinas, std::uint32_t cosas) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return {_mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(cosas))),
          _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(0u - sinas))),
          _mm256_set1_epi32(static_cast<int>(8u * cosas)), _mm256_set1_epi32(static_cast<int>(0u - 8u * sinas))};
}

TWIRL_AVX2 inline __m256i integer_parts(__m256i xlong, __m256i ylong) {
  return _mm256_blend_epi16(_mm256_srli_epi32(xlong, 16), ylong, 0xAA);
}

TWIRL_AVX2 inline __m256i parts_inside(__m256i parts) {
  return _mm256_cmpeq_epi32(_mm256_subs_epu16(parts, _mm256_set1_epi32((199 << 16) | 319)), _mm256_setzero_si256());
}

TWIRL_AVX2 inline __m256i parts_offset(__m256i parts) {
  return _mm256_madd_epi16(parts, _mm256_set1_epi32((320 << 16) | 1));
}

// Any view: each row in two passes. First every pixel's offset (0 where it is outside) and
// an all-ones or zero mask byte, sixteen at a time; then eight plain loads per eight pixels,
// masked and stored as one word. On this processor's kind a gather of eight costs more than
// the eight loads it stands for.
TWIRL_AVX2 void draw_fixed_rows(const FixedSteps& st) {
  const auto sinas = static_cast<std::uint32_t>(st.sinas);
  const auto cosas = static_cast<std::uint32_t>(st.cosas);
  auto xc = static_cast<std::uint32_t>(st.xc);
  auto yc = static_cast<std::uint32_t>(st.yc);
  const std::uint8_t* const tex = texture;
  const FixedLanes lanes = fixed_lanes(sinas, cosas);
  // Sixteen pixels a step: the last step of a row reaches eight past its end.
  alignas(32) std::uint16_t offset[window_columns + 8];
  alignas(32) std::uint8_t mask[window_columns + 8];

  for (int y = 0; y < window_rows; ++y) {
    __m256i xlong = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(xc)), lanes.along_x);
    __m256i ylong = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(yc)), lanes.along_y);
    for (int j = 0; j < window_columns; j += 16) {
      __m256i off[2], in[2];
      for (int h = 0; h < 2; ++h) {
        const __m256i parts = integer_parts(xlong, ylong);
        in[h] = parts_inside(parts);
        off[h] = _mm256_and_si256(parts_offset(parts), in[h]);
        xlong = _mm256_add_epi32(xlong, lanes.step_x);
        ylong = _mm256_add_epi32(ylong, lanes.step_y);
      }
      // Offsets below 64,000 fit 16 bits; the packs work per 128-bit half, hence the permutes.
      _mm256_store_si256(reinterpret_cast<__m256i*>(offset + j),
                         _mm256_permute4x64_epi64(_mm256_packus_epi32(off[0], off[1]), 0xD8));
      const __m256i m16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(in[0], in[1]), 0xD8);
      _mm_store_si128(reinterpret_cast<__m128i*>(mask + j),
                      _mm_packs_epi16(_mm256_castsi256_si128(m16), _mm256_extracti128_si256(m16, 1)));
    }
    std::uint8_t* const dest = composite + y * screen_width + window_left;
    for (int j = 0; j < window_columns; j += 8) {
      std::uint64_t v = 0;
      for (int k = 0; k < 8; ++k) v |= std::uint64_t{tex[offset[j + k]]} << (8 * k);
      std::uint64_t m;
      std::memcpy(&m, mask + j, 8);
      v &= m;
      std::memcpy(dest + j, &v, 8);
    }
    xc += sinas;
    yc += cosas;
  }
}

// Views close to upright (or upside down) at scales below about 2: most groups of eight
// pixels lie wholly inside, on one texel row, within sixteen texels. Such a group is one
// 16-byte load and a byte shuffle by X - X0. Each row first sorts its 25 groups eight at a
// time; the others take a gather.
TWIRL_AVX2 void draw_fixed_runs(const FixedSteps& st) {
  const auto sinas = static_cast<std::uint32_t>(st.sinas);
  const auto cosas = static_cast<std::uint32_t>(st.cosas);
  auto xc = static_cast<std::uint32_t>(st.xc);
  auto yc = static_cast<std::uint32_t>(st.yc);
  const std::uint8_t* const tex = texture;
  const FixedLanes lanes = fixed_lanes(sinas, cosas);
  // Group g starts 8g column steps along: its first and last pixel, eight groups a vector.
  const __m256i eights = _mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56);
  const __m256i group_x = _mm256_mullo_epi32(eights, _mm256_set1_epi32(static_cast<int>(cosas)));
  const __m256i group_y = _mm256_mullo_epi32(eights, _mm256_set1_epi32(static_cast<int>(0u - sinas)));
  const __m256i last_x = _mm256_set1_epi32(static_cast<int>(7u * cosas));
  const __m256i last_y = _mm256_set1_epi32(static_cast<int>(0u - 7u * sinas));
  // X rises along the row when cosas >= 0, so the group's lowest X is its first pixel's,
  // else its last one's.
  const bool rising = st.cosas >= 0;
  const __m256i lowest = _mm256_set1_epi32(rising ? 0 : 7);
  // The 16-byte load must end inside the picture.
  const __m256i last_load = _mm256_set1_epi32(frame_bytes - 16);
  constexpr int groups = window_columns / 8;  // 25

  for (int y = 0; y < window_rows; ++y) {
    alignas(32) std::uint32_t base[32];
    std::uint32_t simple = 0;
    for (int q = 0; q < 4; ++q) {
      const std::uint32_t along = 64u * static_cast<std::uint32_t>(q);
      const __m256i x0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(xc + along * cosas)), group_x);
      const __m256i y0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(yc - along * sinas)), group_y);
      const __m256i X0 = _mm256_srli_epi32(x0, 16);
      const __m256i X7 = _mm256_srli_epi32(_mm256_add_epi32(x0, last_x), 16);
      const __m256i Y0 = _mm256_srli_epi32(y0, 16);
      const __m256i Y7 = _mm256_srli_epi32(_mm256_add_epi32(y0, last_y), 16);
      const __m256i b = _mm256_add_epi32(_mm256_mullo_epi32(Y0, _mm256_set1_epi32(screen_width)), rising ? X0 : X7);
      // The points of a group lie on a segment, so it is inside when both ends are.
      __m256i ok = _mm256_cmpgt_epi32(_mm256_set1_epi32(screen_width), _mm256_max_epu32(X0, X7));
      ok = _mm256_and_si256(ok, _mm256_cmpgt_epi32(_mm256_set1_epi32(screen_height), Y0));
      ok = _mm256_and_si256(ok, _mm256_cmpeq_epi32(Y0, Y7));
      ok = _mm256_andnot_si256(_mm256_cmpgt_epi32(b, last_load), ok);
      _mm256_store_si256(reinterpret_cast<__m256i*>(base + 8 * q), b);
      simple |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(ok))) << (8 * q);
    }

    __m256i xlong = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(xc)), lanes.along_x);
    __m256i ylong = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(yc)), lanes.along_y);
    std::uint8_t* const dest = composite + y * screen_width + window_left;
    for (int g = 0; g < groups; ++g) {
      if (simple >> g & 1) {
        const __m256i X = _mm256_srli_epi32(xlong, 16);
        const __m256i index = _mm256_sub_epi32(X, _mm256_permutevar8x32_epi32(X, lowest));
        const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tex + base[g]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + 8 * g), _mm_shuffle_epi8(texels, low_bytes_128(index)));
      } else {
        const __m256i parts = integer_parts(xlong, ylong);
        store_low_bytes(dest + 8 * g, gather_texels(tex, parts_offset(parts), parts_inside(parts)));
      }
      xlong = _mm256_add_epi32(xlong, lanes.step_x);
      ylong = _mm256_add_epi32(ylong, lanes.step_y);
    }
    xc += sinas;
    yc += cosas;
  }
}

// Both 16.16 engines once their steps are known and narrow. The run form pays when its
// groups are mostly simple: X moves at most fifteen texels in seven steps (which it also
// needs) and Y crosses a texel row in at most one group of four.
TWIRL_AVX2 void draw_fixed_avx2(const FixedSteps& st) {
  const std::int64_t across = st.cosas < 0 ? -st.cosas : st.cosas;
  const std::int64_t down = st.sinas < 0 ? -st.sinas : st.sinas;
  if (7 * across <= 15 * 65536 && 32 * down <= 65536) draw_fixed_runs(st);
  else draw_fixed_rows(st);
}

// Eight rows' texel offsets and bounds from their float coordinates, as RotateScale and
// MathematicalRotateScale take them: inside when 0 <= t < 320 and 0 <= t < 200 (false for
// a NaN), then truncated; only inside lanes are ever used.
TWIRL_AVX2 inline __m256i texels_at(const std::uint8_t* tex, __m256 tx, __m256 ty) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 in_x = _mm256_and_ps(_mm256_cmp_ps(tx, zero, _CMP_GE_OQ),
                                    _mm256_cmp_ps(tx, _mm256_set1_ps(320.0f), _CMP_LT_OQ));
  const __m256 in_y = _mm256_and_ps(_mm256_cmp_ps(ty, zero, _CMP_GE_OQ),
                                    _mm256_cmp_ps(ty, _mm256_set1_ps(200.0f), _CMP_LT_OQ));
  const __m256i inside = _mm256_castps_si256(_mm256_and_ps(in_x, in_y));
  const __m256i offset = _mm256_add_epi32(
      _mm256_mullo_epi32(_mm256_cvttps_epi32(ty), _mm256_set1_epi32(screen_width)),
      _mm256_cvttps_epi32(tx));
  return gather_texels(tex, offset, inside);
}

TWIRL_AVX2 void draw_rotate_avx2(const FloatSteps& st) {
  // Each row's starting point, summed down the rows as the plain form sums it.
  alignas(32) float start_x[window_rows];
  alignas(32) float start_y[window_rows];
  float xc = st.xc;
  float yc = st.yc;
  for (int y = 0; y < window_rows; ++y) {
    start_x[y] = xc;
    start_y[y] = yc;
    xc = st.sinas + xc;
    yc = st.cosas + yc;
  }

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
      const __m256i first = _mm256_or_si256(
          _mm256_or_si256(column[0], _mm256_slli_epi32(column[1], 8)),
          _mm256_or_si256(_mm256_slli_epi32(column[2], 16), _mm256_slli_epi32(column[3], 24)));
      const __m256i second = _mm256_or_si256(
          _mm256_or_si256(column[4], _mm256_slli_epi32(column[5], 8)),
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
// whole number, ties to even), for views per_pixel_kind finds doubles (pairs = false) or
// pairs (pairs = true).
template <bool rounded, bool pairs>
TWIRL_AVX2 void draw_per_pixel_avx2(float cosas, float sinas, float centre_x, float centre_y) {
  // The products with the column offset, exact, once per call.
  alignas(32) double x_cos[window_columns];
  alignas(32) double x_sin[window_columns];
  for (int j = 0; j < window_columns; ++j) {
    const double dx = j - 100;
    x_cos[j] = dx * static_cast<double>(cosas);
    x_sin[j] = dx * static_cast<double>(sinas);
  }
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

// The view's kind decides the form; false when only the plain form can draw it.
template <bool rounded>
TWIRL_AVX2 bool draw_per_pixel(const FloatTrig& trig, float centre_x, float centre_y) {
  switch (per_pixel_kind(trig.cosas, trig.sinas, centre_x, centre_y)) {
    case PerPixel::doubles: draw_per_pixel_avx2<rounded, false>(trig.cosas, trig.sinas, centre_x, centre_y); return true;
    case PerPixel::pairs: draw_per_pixel_avx2<rounded, true>(trig.cosas, trig.sinas, centre_x, centre_y); return true;
    default: return false;
  }
}

#endif  // TWIRL_AVX2_KERNELS

}  // namespace

void FastRotateScale_fast(float scale, float angle) {
#if TWIRL_AVX2_KERNELS
  if (simd_paths_active()) {
    const FixedSteps st = fast_steps(scale, angle);
    if (!st.wide) return draw_fixed_avx2(st);
  }
#endif
  FastRotateScale(scale, angle);
}

void PipelinedFixedRotateScale_fast(float scale, float angle) {
#if TWIRL_AVX2_KERNELS
  if (simd_paths_active()) {
    const FixedSteps st = pipelined_fixed_steps(scale, angle);
    if (!st.wide) return draw_fixed_avx2(st);
  }
#endif
  PipelinedFixedRotateScale(scale, angle);
}

void RotateScale_fast(float scale, float angle) {
#if TWIRL_AVX2_KERNELS
  if (simd_paths_active()) return draw_rotate_avx2(rotate_steps(scale, angle));
#endif
  RotateScale(scale, angle);
}

void MathematicalRotateScale_fast(float scale, float angle) {
#if TWIRL_AVX2_KERNELS
  if (simd_paths_active()) {
    if (draw_per_pixel<false>(per_pixel_trig(scale, angle), 160.0f, 100.0f)) return;
  }
#endif
  MathematicalRotateScale(scale, angle);
}

void PipelinedFloatingRotateScale_fast(float scale, float angle) {
#if TWIRL_AVX2_KERNELS
  if (simd_paths_active()) {
    if (draw_per_pixel<true>(per_pixel_trig(scale, angle), widthconst, heightconst)) return;
  }
#endif
  PipelinedFloatingRotateScale(scale, angle);
}

const char* engine_form(EngineFunction draw, float scale, float angle) {
#if TWIRL_AVX2_KERNELS
  if (!simd_paths_active()) return "reference";
  if (draw == FastRotateScale_fast) return fast_steps(scale, angle).wide ? "reference" : "avx2";
  if (draw == PipelinedFixedRotateScale_fast)
    return pipelined_fixed_steps(scale, angle).wide ? "reference" : "avx2";
  if (draw == RotateScale_fast) return "avx2";
  if (draw == MathematicalRotateScale_fast || draw == PipelinedFloatingRotateScale_fast) {
    const FloatTrig trig = per_pixel_trig(scale, angle);
    const PerPixel kind = draw == MathematicalRotateScale_fast
                              ? per_pixel_kind(trig.cosas, trig.sinas, 160.0f, 100.0f)
                              : per_pixel_kind(trig.cosas, trig.sinas, widthconst, heightconst);
    return kind == PerPixel::doubles ? "avx2" : kind == PerPixel::pairs ? "avx2 pairs" : "reference";
  }
#endif
  (void)draw;
  (void)scale;
  (void)angle;
  return "reference";
}

bool per_pixel_from_steps(bool rounded, float cosas, float sinas) {
#if TWIRL_AVX2_KERNELS
  if (!simd_paths_active()) return false;
  const FloatTrig trig{sinas, cosas};
  return rounded ? draw_per_pixel<true>(trig, widthconst, heightconst) : draw_per_pixel<false>(trig, 160.0f, 100.0f);
#else
  (void)rounded;
  (void)cosas;
  (void)sinas;
  return false;
#endif
}
