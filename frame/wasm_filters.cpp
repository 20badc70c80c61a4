// The filters for WebAssembly SIMD: the wavefront of filter_wavefront.cpp with eight rows
// at a time, one per 16-bit lane of a 128-bit vector.
//
// Row i of a band of eight works at step t on column t - lag * i, so the values it needs
// from the row above were made one, two or three steps before (bilinear: lag 1, the pixel
// straight above; trilinear: lag 2, also the ones above-left and above-right; hyperlinear:
// lag 3, also the row two above, four steps back). Everything a pixel reads from memory is
// fixed when its band starts, so it is summed for the whole band first, with the two
// roundings of the plain formula folded into one (fast_filters.cpp); the sums are turned so
// that one vector holds a step's eight (8 x 8 transposes), the steps run, and their values
// are turned back and stored. Before a row's first column its lane holds the window's left
// border and past its last the right border, which is what the neighbours there are.
#include "frame/fast_kernels.h"

#if TWIRL_WASM_KERNELS

#include <wasm_simd128.h>

#include <cstdint>
#include <cstring>

#include "frame/filter_area.h"
#include "frame/filter_wavefront.h"
#include "frame/frame.h"

namespace {

using namespace filter_area;

constexpr int lanes = 8;
constexpr int bands = (processed_rows + lanes - 1) / lanes;  // 25, the last of 6 rows
constexpr int pad = 24;                                      // room for the largest lag, hyperlinear's 21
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
  return F::lag * lane;
}

// Eight pixels from p on, widened to 16 bits.
inline v128_t widen(const std::uint8_t* p) { return wasm_u16x8_load8x8(p); }

// r[0..7] (eight rows of eight) become their columns.
inline void transpose(v128_t r[8]) {
  v128_t t[8], u[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = wasm_i16x8_shuffle(r[2 * k], r[2 * k + 1], 0, 8, 1, 9, 2, 10, 3, 11);
    t[2 * k + 1] = wasm_i16x8_shuffle(r[2 * k], r[2 * k + 1], 4, 12, 5, 13, 6, 14, 7, 15);
  }
  for (int k = 0; k < 2; ++k) {
    u[4 * k] = wasm_i32x4_shuffle(t[4 * k], t[4 * k + 2], 0, 4, 1, 5);
    u[4 * k + 1] = wasm_i32x4_shuffle(t[4 * k], t[4 * k + 2], 2, 6, 3, 7);
    u[4 * k + 2] = wasm_i32x4_shuffle(t[4 * k + 1], t[4 * k + 3], 0, 4, 1, 5);
    u[4 * k + 3] = wasm_i32x4_shuffle(t[4 * k + 1], t[4 * k + 3], 2, 6, 3, 7);
  }
  for (int k = 0; k < 4; ++k) {
    r[2 * k] = wasm_i64x2_shuffle(u[k], u[k + 4], 0, 2);
    r[2 * k + 1] = wasm_i64x2_shuffle(u[k], u[k + 4], 1, 3);
  }
}

// Each lane i takes lane i - by of v; the first by lanes take 0.
template <int by>
inline v128_t from_row_above(v128_t v) {
  const v128_t zero = wasm_i16x8_splat(0);
  if constexpr (by == 1) return wasm_i16x8_shuffle(zero, v, 0, 8, 9, 10, 11, 12, 13, 14);
  else return wasm_i16x8_shuffle(zero, v, 0, 0, 8, 9, 10, 11, 12, 13);
}

// Per row of a band its sums and its values, at columns from pad on; the sums' columns
// before and after are read into lanes whose values are replaced by the borders.
struct Band {
  alignas(16) std::uint16_t rows[lanes][row_span];
  alignas(16) std::uint8_t values[lanes][row_span];
};

// The sums of eight steps from the rows, at each row's lag, turned so that r[j] holds
// step 8k + j of every row.
template <class F>
inline void turn(v128_t r[8], const Band& b, int k) {
  for (int i = 0; i < lanes; ++i) r[i] = wasm_v128_load(b.rows[i] + pad + 8 * k - lag_of<F>(i));
  transpose(r);
}

// The values of eight steps (r) back into the rows' bytes, at each row's lag.
template <class F>
inline void turn_back(v128_t r[8], Band& b, int k) {
  transpose(r);
  for (int i = 0; i < lanes; i += 2) {
    const v128_t bytes = wasm_u8x16_narrow_i16x8(r[i], r[i + 1]);
    wasm_v128_store64_lane(b.values[i] + pad + 8 * k - lag_of<F>(i), bytes, 0);
    wasm_v128_store64_lane(b.values[i + 1] + pad + 8 * k - lag_of<F>(i + 1), bytes, 1);
  }
}

inline v128_t lag_lanes(int lag) {
  return wasm_i16x8_make(0, static_cast<short>(lag), static_cast<short>(2 * lag), static_cast<short>(3 * lag),
                         static_cast<short>(4 * lag), static_cast<short>(5 * lag), static_cast<short>(6 * lag),
                         static_cast<short>(7 * lag));
}

template <class F>
void wavefront(Band& b) {
  constexpr int steps = processed_columns + lag_of<F>(lanes - 1);
  constexpr int block_count = (steps + 7) / 8;
  const v128_t lags = lag_lanes(F::lag);
  const v128_t last_columns = wasm_i16x8_add(lags, wasm_i16x8_splat(processed_columns - 1));

  for (int band = 0; band < bands; ++band) {
    const int first_row = band * lanes;
    const int rows = processed_rows - first_row < lanes ? processed_rows - first_row : lanes;
    std::uint8_t* top = composite + first_pixel + first_row * screen_width;

    alignas(16) std::uint16_t left_border[lanes] = {}, right_border[lanes] = {};
    for (int i = 0; i < rows; ++i) {
      left_border[i] = top[i * screen_width + left];
      right_border[i] = top[i * screen_width + processed_columns];
    }
    for (int i = rows; i < lanes; ++i)
      for (int x = 0; x < processed_columns; ++x) b.rows[i][pad + x] = 0;
    // Eight columns at a time down the band, each row's pixels widened once: a row's own
    // terms are the ones it gave the row above as that row's below. The last eight end at
    // the last column, overlapping the ones before: no read beyond the window.
    for (int x = 0;; x += 8) {
      if (x > processed_columns - 8) x = processed_columns - 8;
      const std::uint8_t* p = top + x;
      v128_t own = widen(p), own_right = widen(p + right);
      v128_t s_above = widen(p + above);
      if constexpr (F::diagonals)
        s_above = wasm_i16x8_add(s_above, wasm_i16x8_add(widen(p + above_left), widen(p + above_right)));
      for (int i = 0; i < rows; ++i, p += screen_width) {
        const v128_t b0 = widen(p + below), b1 = widen(p + below_right);
        v128_t s = wasm_i16x8_add(wasm_i16x8_add(own_right, b0), wasm_i16x8_shl(own, F::shift - 1));
        if constexpr (F::diagonals) s = wasm_i16x8_add(s, wasm_i16x8_add(widen(p + below_left), b1));
        if (i == 0) s = wasm_i16x8_add(s, s_above);
        wasm_v128_store(b.rows[i] + pad + x, s);
        own = b0;
        own_right = b1;
      }
      if (x == processed_columns - 8) break;
    }

    const v128_t lb = wasm_v128_load(left_border), rb = wasm_v128_load(right_border);
    // v1, v2: the values one and two steps back; s1..s3: the values above each lane one,
    // two and three steps back (lane 0's are in its sums, so it gets 0).
    v128_t v1 = lb;
    v128_t s1 = from_row_above<1>(lb), s2 = s1, s3 = s1;
    for (int k = 0; k < block_count; ++k) {
      v128_t r[8];
      turn<F>(r, b, k);
      // Only the first and last blocks have lanes before or past their row.
      const bool edge = 8 * k < lag_of<F>(lanes - 1) || 8 * k + 7 >= processed_columns;
      for (int j = 0; j < 8; ++j) {
        s3 = s2;
        s2 = s1;
        s1 = from_row_above<1>(v1);
        v128_t pre = wasm_i16x8_add(v1, r[j]);
        if constexpr (F::diagonals) pre = wasm_i16x8_add(pre, wasm_i16x8_add(s2, s3));
        v128_t v = wasm_u16x8_shr(wasm_i16x8_add(pre, s1), F::shift);
        if (edge) {
          const v128_t step = wasm_i16x8_splat(static_cast<short>(8 * k + j));
          v = wasm_v128_bitselect(lb, v, wasm_i16x8_gt(lags, step));
          v = wasm_v128_bitselect(rb, v, wasm_i16x8_gt(step, last_columns));
        }
        r[j] = v;
        v1 = v;
      }
      turn_back<F>(r, b, k);
    }

    for (int i = 0; i < rows; ++i)
      std::memcpy(top + i * screen_width, b.values[i] + pad, static_cast<std::size_t>(processed_columns));
  }
}

// hyperlinear over n steps a row, as hyperlinear_wavefront in filter_wavefront.cpp says:
//     v_y[p] = (2 v_y[p-1] + 2 v_y[p-2] + v_{y-1}[p] + 8 v_{y-1}[p+1] + v_{y-1}[p+2]
//               + v_{y-2}[p+2] + BR) >> 4
// with the lag growing by 3 a row, the row above's values one, two and three steps back and
// the row two above's four steps back.
void hyperlinear_wavefront(Band& b, int n) {
  using F = Hyperlinear;
  const int steps = n + 2 + lag_of<F>(lanes - 1);
  const int block_count = (steps + 7) / 8;
  const v128_t lags = lag_lanes(F::lag);
  const v128_t last_columns = wasm_i16x8_add(lags, wasm_i16x8_splat(static_cast<short>(n - 1)));

  for (int band = 0; band < bands; ++band) {
    const int first_row = band * lanes;
    const int rows = processed_rows - first_row < lanes ? processed_rows - first_row : lanes;
    std::uint8_t* top = composite + first_pixel + first_row * screen_width;

    for (int i = rows; i < lanes; ++i)
      for (int x = 0; x < n; ++x) b.rows[i][pad + x] = 0;
    for (int x = 0;; x += 8) {
      if (x > n - 8) x = n - 8;
      for (int i = 0; i < rows; ++i) {
        const std::uint8_t* p = top + i * screen_width + x;
        v128_t sum = widen(p + below_right);
        if (i == 0)
          sum = wasm_i16x8_add(
              wasm_i16x8_add(sum, widen(p + above_right)),
              wasm_i16x8_add(wasm_i16x8_add(widen(p + left), widen(p + right)), wasm_i16x8_shl(widen(p), 3)));
        else if (i == 1) sum = wasm_i16x8_add(sum, widen(p + above_right));
        wasm_v128_store(b.rows[i] + pad + x, sum);
      }
      if (x == n - 8) break;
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

    // v1..v4: the values one to four steps back; s1..s3: the row above's one to three
    // steps back, q1..q3: the row two above's four to six (0 where a band's first rows
    // have them in their sums).
    const v128_t zero = wasm_i16x8_splat(0);
    v128_t v1 = zero, v2 = zero, v3 = zero, v4 = zero;
    v128_t s1 = zero, s2 = zero, s3 = zero, q1 = zero, q2 = zero, q3 = zero;
    for (int k = 0; k < block_count; ++k) {
      v128_t r[8];
      turn<F>(r, b, k);
      const bool before = 8 * k < lag_of<F>(lanes - 1) + 2;
      const bool past = 8 * k + 7 >= n;
      for (int j = 0; j < 8; ++j) {
        s3 = s2;
        s2 = s1;
        s1 = from_row_above<1>(v1);
        q3 = q2;
        q2 = q1;
        q1 = from_row_above<2>(v4);
        v128_t pre = wasm_i16x8_add(wasm_i16x8_add(r[j], wasm_i16x8_shl(v2, 1)),
                                    wasm_i16x8_add(wasm_i16x8_shl(s2, 3), wasm_i16x8_add(s3, q1)));
        const v128_t step = wasm_i16x8_splat(static_cast<short>(8 * k + j));
        if (before) {
          // A row's first two steps: the row two above's first two values in place of
          // its own before them.
          const v128_t first = wasm_i16x8_eq(lags, step);
          const v128_t second = wasm_i16x8_eq(lags, wasm_i16x8_sub(step, wasm_i16x8_splat(1)));
          pre = wasm_i16x8_add(pre, wasm_v128_and(first, wasm_i16x8_add(q2, q3)));
          pre = wasm_i16x8_add(pre, wasm_v128_and(second, q3));
        }
        v128_t v = wasm_u16x8_shr(wasm_i16x8_add(pre, wasm_i16x8_add(wasm_i16x8_shl(v1, 1), s1)), 4);
        if (before) v = wasm_v128_andnot(v, wasm_i16x8_gt(lags, step));
        if (past) v = wasm_v128_bitselect(v2, v, wasm_i16x8_gt(step, last_columns));
        r[j] = v;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v;
      }
      turn_back<F>(r, b, k);
    }

    const auto count = static_cast<std::size_t>(n + 2);
    for (int i = 0; i < rows; ++i) std::memcpy(top + (i - 1) * screen_width + left, b.values[i] + pad, count);
    for (int i = rows - 2; i < rows; ++i) std::memcpy(top + (i + 1) * screen_width + left, b.values[i] + pad, count);
  }
}

}  // namespace

void bilinear_wavefront_wasm() {
  static Band b{};
  wavefront<Bilinear>(b);
}

void trilinear_wavefront_wasm() {
  static Band b{};
  wavefront<Trilinear>(b);
}

void hyperlinear_wavefront_wasm(int columns) {
  static Band b{};
  hyperlinear_wavefront(b, columns);
}

#endif  // TWIRL_WASM_KERNELS
