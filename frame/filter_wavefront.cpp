// bilinear and trilinear with sixteen rows at a time, one per 16-bit lane.
//
// A pixel of these two filters waits only for its left neighbour's new value and for the
// new values of the row above; everything else it reads (itself, its right neighbour, the
// row below) still holds the engine's value when its turn comes. So the rows of a band of
// sixteen can run side by side if each starts a little after the one above it: at step t,
// row i of the band works on column t - lag(i), and a row's neighbours above are then
// values its upper row made one, two or three steps before. bilinear needs the pixel
// straight above, finished one step before if the lag grows by 1 a row; trilinear also the
// one above-right, so its lag grows by 2. The two 128-bit halves of a register take an
// extra step between rows 7 and 8, so that the value crossing the halves is one made two
// steps back and the chain from one step to the next stays within a half (shift, add,
// shift: three cycles for sixteen pixels).
//
// Everything a pixel reads from memory is fixed when its band starts, so it is summed for
// the whole band first, row by row, with the two roundings of the plain formula folded
// into one (floor(floor(a / m) / n) = floor(a / (m n))):
//     bilinear   ((s >> 2) + P) >> 1 = (s + 4P) >> 3,   fixed part R + B + 4P
//     trilinear  ((s >> 3) + P) >> 1 = (s + 8P) >> 4,   fixed part R + BL + B + BR + 8P
// with, for the band's first row, the row above (made by the band before) added in. Those
// sums are then turned so that one register holds step t's sixteen (8 x 8 transposes of
// each half, read at each row's lag), the steps run, and their values are turned back and
// stored. Before a row's first column its lanes hold the window's left border (column 60)
// and past its last the right border (column 259), which is what the neighbours there are.
#include "frame/filter_wavefront.h"

#if TWIRL_AVX2_KERNELS

#include <immintrin.h>

#include <cstdint>

#include "frame/filter_area.h"
#include "frame/frame.h"

namespace {

using namespace filter_area;

constexpr int lanes = 16;
constexpr int bands = (processed_rows + lanes - 1) / lanes;  // 13, the last of 6 rows
constexpr int pad = 48;                                      // room for the largest lag, hyperlinear's 46
constexpr int row_span = pad + 256;

struct Bilinear {
  static constexpr int lag = 1;
  static constexpr int shift = 3;
  static constexpr bool diagonals = false;
};

struct Trilinear {
  static constexpr int lag = 2;
  static constexpr int shift = 4;
  static constexpr bool diagonals = true;
};

struct Hyperlinear {
  static constexpr int lag = 3;
};

template <class F>
constexpr int lag_of(int lane) {
  return F::lag * lane + (lane >= lanes / 2 ? 1 : 0);
}

template <class F>
constexpr int steps = processed_columns + lag_of<F>(lanes - 1);

TWIRL_AVX2 inline __m256i widen16(const std::uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The fixed part of sixteen pixels' sums from p on; with the row above when first.
template <class F>
TWIRL_AVX2 inline __m256i fixed_sums(const std::uint8_t* p, bool first) {
  __m256i s = _mm256_add_epi16(_mm256_add_epi16(widen16(p + right), widen16(p + below)),
                               _mm256_slli_epi16(widen16(p), F::shift - 1));
  if constexpr (F::diagonals)
    s = _mm256_add_epi16(s, _mm256_add_epi16(widen16(p + below_left), widen16(p + below_right)));
  if (first) {
    s = _mm256_add_epi16(s, widen16(p + above));
    if constexpr (F::diagonals)
      s = _mm256_add_epi16(s, _mm256_add_epi16(widen16(p + above_left), widen16(p + above_right)));
  }
  return s;
}

// In each 128-bit half, r[0..7] (eight rows of eight) become their columns.
TWIRL_AVX2 inline void transpose_halves(__m256i r[8]) {
  __m256i t[8], u[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = _mm256_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
    t[2 * k + 1] = _mm256_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
  }
  for (int k = 0; k < 2; ++k) {
    u[4 * k] = _mm256_unpacklo_epi32(t[4 * k], t[4 * k + 2]);
    u[4 * k + 1] = _mm256_unpackhi_epi32(t[4 * k], t[4 * k + 2]);
    u[4 * k + 2] = _mm256_unpacklo_epi32(t[4 * k + 1], t[4 * k + 3]);
    u[4 * k + 3] = _mm256_unpackhi_epi32(t[4 * k + 1], t[4 * k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    r[2 * k] = _mm256_unpacklo_epi64(u[k], u[k + 4]);
    r[2 * k + 1] = _mm256_unpackhi_epi64(u[k], u[k + 4]);
  }
}

TWIRL_AVX2 inline __m256i load(const std::uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TWIRL_AVX2 inline void store(std::uint16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Per row of a band its sums and its values, at columns from pad on; the sums' columns
// before and after are read into lanes whose values are replaced by the borders.
struct Band {
  alignas(32) std::uint16_t rows[lanes][row_span];
  alignas(32) std::uint8_t values[lanes][row_span];
};

// The values of eight steps (r) into the rows' bytes, at each row's lag: as bytes, turned
// back in each half as four registers of two lanes' eight steps (lanes 0 and 1, 2 and 3 ...).
template <class F>
TWIRL_AVX2 inline void turn_back(const __m256i r[8], Band& b, int k) {
  const __m256i p0 = _mm256_packus_epi16(r[0], r[2]), p1 = _mm256_packus_epi16(r[1], r[3]);
  const __m256i p2 = _mm256_packus_epi16(r[4], r[6]), p3 = _mm256_packus_epi16(r[5], r[7]);
  const __m256i s01 = _mm256_unpacklo_epi8(p0, p1), s23 = _mm256_unpackhi_epi8(p0, p1);
  const __m256i s45 = _mm256_unpacklo_epi8(p2, p3), s67 = _mm256_unpackhi_epi8(p2, p3);
  const __m256i a = _mm256_unpacklo_epi16(s01, s23), c = _mm256_unpackhi_epi16(s01, s23);
  const __m256i e = _mm256_unpacklo_epi16(s45, s67), g = _mm256_unpackhi_epi16(s45, s67);
  const __m256i pairs[4] = {_mm256_unpacklo_epi32(a, e), _mm256_unpackhi_epi32(a, e), _mm256_unpacklo_epi32(c, g),
                            _mm256_unpackhi_epi32(c, g)};
  // The high halves go out through the single-precision form of the store: it takes any
  // address, where the double form is a double's store and wants eight-byte alignment.
  for (int q = 0; q < 4; ++q) {
    const __m128i low = _mm256_castsi256_si128(pairs[q]), high = _mm256_extracti128_si256(pairs[q], 1);
    const int i = 2 * q, column = pad + 8 * k;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(b.values[i] + column - lag_of<F>(i)), low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(b.values[i + 1] + column - lag_of<F>(i + 1)), _mm_castsi128_ps(low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(b.values[i + 8] + column - lag_of<F>(i + 8)), high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(b.values[i + 9] + column - lag_of<F>(i + 9)), _mm_castsi128_ps(high));
  }
}

// The sums of eight steps from the rows, at each row's lag: rows 0..7 in the low half of
// each register, 8..15 in the high.
template <class F>
TWIRL_AVX2 inline void turn(__m256i r[8], const Band& b, int k) {
  for (int i = 0; i < 8; ++i)
    r[i] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b.rows[i + 8] + pad + 8 * k - lag_of<F>(i + 8)),
                               reinterpret_cast<const __m128i*>(b.rows[i] + pad + 8 * k - lag_of<F>(i)));
  transpose_halves(r);
}

// count bytes (at least 32) from from to to.
TWIRL_AVX2 inline void copy(std::uint8_t* to, const std::uint8_t* from, int count) {
  for (int x = 0;; x += 32) {
    if (x > count - 32) x = count - 32;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x)));
    if (x == count - 32) break;
  }
}

template <class F>
TWIRL_AVX2 void wavefront(Band& b) {
  constexpr int block_count = (steps<F> + 7) / 8;
  alignas(32) std::uint16_t lag_table[lanes];
  for (int i = 0; i < lanes; ++i) lag_table[i] = static_cast<std::uint16_t>(lag_of<F>(i));
  const __m256i lags = load(lag_table);
  const __m256i last_columns = _mm256_add_epi16(lags, _mm256_set1_epi16(processed_columns - 1));

  for (int band = 0; band < bands; ++band) {
    const int first_row = band * lanes;
    const int rows = processed_rows - first_row < lanes ? processed_rows - first_row : lanes;
    std::uint8_t* top = composite + first_pixel + first_row * screen_width;

    alignas(32) std::uint16_t left_border[lanes] = {}, right_border[lanes] = {};
    for (int i = 0; i < rows; ++i) {
      left_border[i] = top[i * screen_width + left];
      right_border[i] = top[i * screen_width + processed_columns];
    }
    for (int i = rows; i < lanes; ++i)
      for (int x = 0; x < processed_columns; ++x) b.rows[i][pad + x] = 0;
    // Sixteen columns at a time down the band, each row's pixels widened once: a row's
    // own terms are the ones it gave the row above as that row's below. The last sixteen
    // end at the last column, overlapping the ones before: no read beyond the window.
    for (int x = 0;; x += 16) {
      if (x > processed_columns - 16) x = processed_columns - 16;
      const std::uint8_t* p = top + x;
      __m256i own = widen16(p), own_right = widen16(p + right);
      __m256i s_above = widen16(p + above);
      if constexpr (F::diagonals)
        s_above = _mm256_add_epi16(s_above, _mm256_add_epi16(widen16(p + above_left), widen16(p + above_right)));
      for (int i = 0; i < rows; ++i, p += screen_width) {
        const __m256i b0 = widen16(p + below), b1 = widen16(p + below_right);
        __m256i s = _mm256_add_epi16(_mm256_add_epi16(own_right, b0), _mm256_slli_epi16(own, F::shift - 1));
        if constexpr (F::diagonals) s = _mm256_add_epi16(s, _mm256_add_epi16(widen16(p + below_left), b1));
        if (i == 0) s = _mm256_add_epi16(s, s_above);
        store(b.rows[i] + pad + x, s);
        own = b0;
        own_right = b1;
      }
      if (x == processed_columns - 16) break;
    }

    const __m256i lb = load(left_border), rb = load(right_border);
    // v1, v2: the values one and two steps back; s1..s3: the values above each lane one,
    // two and three steps back (lane 0's are in its sums, so it gets 0).
    __m256i v1 = lb, v2 = lb;
    __m256i s1 = _mm256_alignr_epi8(lb, _mm256_permute2x128_si256(lb, lb, 0x08), 14);
    __m256i s2 = s1, s3 = s1;
    // Eight steps at a time: their sums turned from the rows (rows 0..7 in the low half of
    // a register, 8..15 in the high), the steps, and their values turned back.
    for (int k = 0; k < block_count; ++k) {
      __m256i r[8];
      turn<F>(r, b, k);
      // Only the first and last blocks have lanes before or past their row.
      const bool edge = 8 * k < lag_of<F>(lanes - 1) || 8 * k + 7 >= processed_columns;
      for (int j = 0; j < 8; ++j) {
        s3 = s2;
        s2 = s1;
        s1 = _mm256_alignr_epi8(v1, _mm256_permute2x128_si256(v2, v2, 0x08), 14);
        __m256i pre = _mm256_add_epi16(v1, r[j]);
        if constexpr (F::diagonals) pre = _mm256_add_epi16(pre, _mm256_add_epi16(s2, s3));
        __m256i v = _mm256_srli_epi16(_mm256_add_epi16(pre, s1), F::shift);
        if (edge) {
          const __m256i step = _mm256_set1_epi16(static_cast<short>(8 * k + j));
          v = _mm256_blendv_epi8(v, lb, _mm256_cmpgt_epi16(lags, step));
          v = _mm256_blendv_epi8(v, rb, _mm256_cmpgt_epi16(step, last_columns));
        }
        r[j] = v;
        v2 = v1;
        v1 = v;
      }
      turn_back<F>(r, b, k);
    }

    for (int i = 0; i < rows; ++i) copy(top + i * screen_width, b.values[i] + pad, processed_columns);
  }
}


// hyperlinear over `columns` steps a row (at least 32). Row y's step p (column 61 + p)
// stores its value v_y[p] at the four diagonals; when row y is done, rows y - 1 and y + 1
// hold from column 60 on v_y[0 .. n-1], v_y[n-2], v_y[n-1] (fast_filters.cpp), and row y - 1
// keeps that: row y is the last to write it. Followed through memory, the step reads
//     v_y[p] = (2 v_y[p-1] + 2 v_y[p-2] + v_{y-1}[p] + 8 v_{y-1}[p+1] + v_{y-1}[p+2]
//               + v_{y-2}[p+2] + BR) >> 4
// (BR the engine's value below-right, v at p = n and n + 1 the row's v[n-2] and v[n-1], and
// at p = 0 and 1 memory in place of v_y[-1] and v_y[-2]: the two rows above's first values
// and the row below's first two pixels). With the lag growing by 3 a row, the row above's
// values come one, two and three steps back and the row two above's four steps back. A
// band's first row takes everything of earlier rows from memory, its second the row two
// above's; the band's values go to the rows above them, and its last two rows' also to
// the rows below, which the next band reads.
TWIRL_AVX2 void hyperlinear_wavefront(Band& b, int n) {
  using F = Hyperlinear;
  const int steps = n + 2 + lag_of<F>(lanes - 1);
  const int block_count = (steps + 7) / 8;
  alignas(32) std::uint16_t lag_table[lanes];
  for (int i = 0; i < lanes; ++i) lag_table[i] = static_cast<std::uint16_t>(lag_of<F>(i));
  const __m256i lags = load(lag_table);
  const __m256i last_columns = _mm256_add_epi16(lags, _mm256_set1_epi16(static_cast<short>(n - 1)));

  for (int band = 0; band < bands; ++band) {
    const int first_row = band * lanes;
    const int rows = processed_rows - first_row < lanes ? processed_rows - first_row : lanes;
    std::uint8_t* top = composite + first_pixel + first_row * screen_width;

    for (int i = rows; i < lanes; ++i)
      for (int x = 0; x < n; ++x) b.rows[i][pad + x] = 0;
    for (int x = 0;; x += 16) {
      if (x > n - 16) x = n - 16;
      for (int i = 0; i < rows; ++i) {
        const std::uint8_t* p = top + i * screen_width + x;
        __m256i sum = widen16(p + below_right);
        if (i == 0)
          sum = _mm256_add_epi16(_mm256_add_epi16(sum, widen16(p + above_right)),
                                 _mm256_add_epi16(_mm256_add_epi16(widen16(p + left), widen16(p + right)),
                                                  _mm256_slli_epi16(widen16(p), 3)));
        else if (i == 1) sum = _mm256_add_epi16(sum, widen16(p + above_right));
        store(b.rows[i] + pad + x, sum);
      }
      if (x == n - 16) break;
    }
    for (int i = 0; i < rows; ++i) {
      const std::uint8_t* p = top + i * screen_width;
      std::uint16_t* sums = b.rows[i] + pad;
      sums[0] = static_cast<std::uint16_t>(sums[0] + p[below_left] + p[below]);
      sums[1] = static_cast<std::uint16_t>(sums[1] + p[below]);
      if (i < 2) {
        sums[0] = static_cast<std::uint16_t>(sums[0] + p[above_left] + p[above]);
        sums[1] = static_cast<std::uint16_t>(sums[1] + p[above]);
      }
    }

    // v1..v5: the values one to five steps back; s1..s3: the row above's one to three
    // steps back, q1..q3: the row two above's four to six (0 where a band's first rows
    // have them in their sums).
    const __m256i zero = _mm256_setzero_si256();
    __m256i v1 = zero, v2 = zero, v3 = zero, v4 = zero, v5 = zero;
    __m256i s1 = zero, s2 = zero, s3 = zero, q1 = zero, q2 = zero, q3 = zero;
    for (int k = 0; k < block_count; ++k) {
      __m256i r[8];
      turn<F>(r, b, k);
      const bool before = 8 * k < lag_of<F>(lanes - 1) + 2;
      const bool past = 8 * k + 7 >= n;
      for (int j = 0; j < 8; ++j) {
        s3 = s2;
        s2 = s1;
        s1 = _mm256_alignr_epi8(v1, _mm256_permute2x128_si256(v2, v2, 0x08), 14);
        q3 = q2;
        q2 = q1;
        q1 = _mm256_alignr_epi8(v4, _mm256_permute2x128_si256(v5, v5, 0x08), 12);
        __m256i pre = _mm256_add_epi16(_mm256_add_epi16(r[j], _mm256_slli_epi16(v2, 1)),
                                       _mm256_add_epi16(_mm256_slli_epi16(s2, 3), _mm256_add_epi16(s3, q1)));
        const __m256i step = _mm256_set1_epi16(static_cast<short>(8 * k + j));
        if (before) {
          // A row's first two steps: the row two above's first two values in place of
          // its own before them.
          const __m256i first = _mm256_cmpeq_epi16(lags, step);
          const __m256i second = _mm256_cmpeq_epi16(lags, _mm256_sub_epi16(step, _mm256_set1_epi16(1)));
          pre = _mm256_add_epi16(pre, _mm256_and_si256(first, _mm256_add_epi16(q2, q3)));
          pre = _mm256_add_epi16(pre, _mm256_and_si256(second, q3));
        }
        __m256i v = _mm256_srli_epi16(_mm256_add_epi16(pre, _mm256_add_epi16(_mm256_slli_epi16(v1, 1), s1)), 4);
        if (before) v = _mm256_andnot_si256(_mm256_cmpgt_epi16(lags, step), v);
        if (past) v = _mm256_blendv_epi8(v, v2, _mm256_cmpgt_epi16(step, last_columns));
        r[j] = v;
        v5 = v4;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v;
      }
      turn_back<F>(r, b, k);
    }

    for (int i = 0; i < rows; ++i) copy(top + (i - 1) * screen_width + left, b.values[i] + pad, n + 2);
    for (int i = rows - 2; i < rows; ++i) copy(top + (i + 1) * screen_width + left, b.values[i] + pad, n + 2);
  }
}

}  // namespace

TWIRL_AVX2 void bilinear_wavefront_avx2() {
  static Band b{};
  wavefront<Bilinear>(b);
}

TWIRL_AVX2 void trilinear_wavefront_avx2() {
  static Band b{};
  wavefront<Trilinear>(b);
}

TWIRL_AVX2 void hyperlinear_wavefront_avx2(int columns) {
  static Band b{};
  hyperlinear_wavefront(b, columns);
}

#endif  // TWIRL_AVX2_KERNELS
