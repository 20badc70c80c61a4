// The filters as a wavefront of rows, for any number of 16-bit lanes: the one algorithm of
// filters_avx2.cpp (AVX2, sixteen lanes), filters_avx512.cpp (AVX-512, sixteen
// lanes, and for bilinear and trilinear thirty-two in two registers) and filters_wasm.cpp
// (WebAssembly SIMD, eight). Internal to frame/ and included only by those: each supplies
// its instruction set's vector type and operations (the `Isa` of WavefrontBands, listed
// below) and, in TWIRL_WAVEFRONT_TARGET, the target attribute the functions using them need.
//
// bilinear and trilinear run one row of a band per lane. A pixel of these two filters waits
// only for its left neighbour's new value and for the new values of the row above;
// everything else it reads (itself, its right neighbour, the row below) still holds the
// engine's value when its turn comes. So the rows of a band can run side by side if each
// starts a little after the one above it: at step t, row i of the band works on column
// t - lag(i), and a row's neighbours above are then values its upper row made one, two or
// three steps before. bilinear needs the pixel straight above, finished one step before if
// the lag grows by 1 a row; trilinear also the one above-right, so its lag grows by 2. A
// vector's lanes move to their neighbours only within each 128 bits (eight lanes), so each
// further eight lanes take an extra step: the value crossing into the next eight is one
// made two steps back, the chain from one step to the next stays within 128 bits (shift,
// add, shift: three cycles a step for a vector of pixels).
//
// Everything a pixel reads from memory is fixed when its band starts, so it is summed for
// the whole band first, row by row, with the two roundings of the plain formula folded
// into one (floor(floor(a / m) / n) = floor(a / (m n))):
//     bilinear   ((s >> 2) + P) >> 1 = (s + 4P) >> 3,   fixed part R + B + 4P
//     trilinear  ((s >> 3) + P) >> 1 = (s + 8P) >> 4,   fixed part R + BL + B + BR + 8P
// with, for the band's first row, the row above (made by the band before) added in. Those
// sums are then turned so that one vector holds step t's sums of every row (8 x 8
// transposes within each 128 bits, read at each row's lag), the steps run, and their values
// are turned back and stored. Before a row's first column its lane holds the window's left
// border (column 60) and past its last the right border (column 259), which is what the
// neighbours there are.
#pragma once

#include <cstdint>
#include <type_traits>

#include "frame/filter_area.h"
#include "frame/frame.h"

#ifndef TWIRL_WAVEFRONT_TARGET
#error "define TWIRL_WAVEFRONT_TARGET (the vector functions' target attribute, or nothing) before this header"
#endif

namespace wavefront {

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

// Isa, all static:
//   V, lanes                  the vector and its number of 16-bit lanes (8, 16 or 32)
//   load, store               a vector's bytes from or to any address
//   widen(p)                  lanes bytes from p on, each widened to 16 bits
//   zero(), splat(x)
//   add, sub, bit_and         lane by lane, 16 bits
//   and_not(v, m)             v & ~m
//   greater, equal            signed comparisons: all ones where true
//   select(m, a, b)           a where m, else b
//   shl<n>, shr<n>            each lane shifted by n (shr: logical)
//   interleave_low<bits>(a, b), interleave_high<bits>(a, b)
//                             within each 128 bits, the elements of bits (16, 32, 64) of
//                             the low or the high half of a and b, taken in turn
//   from_above<by>(recent, older)
//                             lane i takes recent's lane i - by, where that lies in the
//                             same 128 bits, else older's (the first by lanes take 0)
//   load_halves(at, i)        at(i + 8 m) (eight 16-bit sums) into the m-th 128 bits: at(i)
//                             into the low ones, for sixteen lanes at(i + 8) into the high
//   turn_back(r, at)          eight vectors of values, one a step with a row's value in
//                             each lane, to bytes: eight steps of lane i from at(i) on
// and, where the instruction set has it,
//   shr_or<n>(x, a, b, border)
//                             x shifted right by n, but border where a > b (signed)
template <class Isa>
struct WavefrontBands {
  using V = typename Isa::V;
  static constexpr int lanes = Isa::lanes;
  static_assert(sizeof(V) == 2 * lanes && lanes % 8 == 0, "a vector is 128 bits or a multiple, of 16-bit lanes");
  static constexpr int bands = (filter_area::processed_rows + lanes - 1) / lanes;  // the last of 6 rows

  // Row lane's lag: F::lag a row, and a step more for each 128 bits above its own.
  template <class F>
  static constexpr int lag_of(int lane) {
    return F::lag * lane + lane / 8;
  }

  // Room before a row's first column for the largest lag, hyperlinear's.
  static constexpr int pad = (lag_of<Hyperlinear>(lanes - 1) + 7) / 8 * 8;
  static constexpr int row_span = pad + 256;

  // Per row of a band its sums and its values, at columns from pad on; the sums' columns
  // before and after are read into lanes whose values are replaced by the borders.
  struct Band {
    alignas(sizeof(V)) std::uint16_t rows[lanes][row_span];
    alignas(sizeof(V)) std::uint8_t values[lanes][row_span];
  };

  // bilinear and trilinear over count processed rows from row first on (all of them
  // unless told): bands of rows run one after another, each reading the rows above it as
  // the band before left them, so a pass may take its rows in parts.
  TWIRL_WAVEFRONT_TARGET static void bilinear(int first = 0, int count = filter_area::processed_rows) {
    static Band b{};
    wavefront<Bilinear>(b, first, count);
  }

  TWIRL_WAVEFRONT_TARGET static void trilinear(int first = 0, int count = filter_area::processed_rows) {
    static Band b{};
    wavefront<Trilinear>(b, first, count);
  }

  // hyperlinear_columns(columns), for columns of at least twice the lanes.
  TWIRL_WAVEFRONT_TARGET static void hyperlinear(int columns) {
    static Band b{};
    hyperlinear_wavefront(b, columns);
  }

  // Within each 128 bits, r[0..7] (eight rows of eight) become their columns (the
  // sums into steps; an instruction set may turn the values back with it).
  TWIRL_WAVEFRONT_TARGET static void transpose(V r[8]) {
    V t[8], u[8];
    for (int k = 0; k < 4; ++k) {
      t[2 * k] = Isa::template interleave_low<16>(r[2 * k], r[2 * k + 1]);
      t[2 * k + 1] = Isa::template interleave_high<16>(r[2 * k], r[2 * k + 1]);
    }
    for (int k = 0; k < 2; ++k) {
      u[4 * k] = Isa::template interleave_low<32>(t[4 * k], t[4 * k + 2]);
      u[4 * k + 1] = Isa::template interleave_high<32>(t[4 * k], t[4 * k + 2]);
      u[4 * k + 2] = Isa::template interleave_low<32>(t[4 * k + 1], t[4 * k + 3]);
      u[4 * k + 3] = Isa::template interleave_high<32>(t[4 * k + 1], t[4 * k + 3]);
    }
    for (int k = 0; k < 4; ++k) {
      r[2 * k] = Isa::template interleave_low<64>(u[k], u[k + 4]);
      r[2 * k + 1] = Isa::template interleave_high<64>(u[k], u[k + 4]);
    }
  }

 private:
  template <int n>
  TWIRL_WAVEFRONT_TARGET static V shl(V v) {
    return Isa::template shl<n>(v);
  }

  template <int n>
  TWIRL_WAVEFRONT_TARGET static V shr(V v) {
    return Isa::template shr<n>(v);
  }

  // x >> n, but border where a > b: in the instruction set's own form where it has one
  // (AVX-512's masked shift, which keeps the border off the steps' chain), else a select.
  template <int n>
  TWIRL_WAVEFRONT_TARGET static V shr_or(V x, V a, V b, V border) {
    if constexpr (requires { Isa::template shr_or<n>(x, a, b, border); })
      return Isa::template shr_or<n>(x, a, b, border);
    else return Isa::select(Isa::greater(a, b), border, shr<n>(x));
  }

  template <int by>
  TWIRL_WAVEFRONT_TARGET static V from_above(V recent, V older) {
    return Isa::template from_above<by>(recent, older);
  }

  TWIRL_WAVEFRONT_TARGET static V add(V a, V b) { return Isa::add(a, b); }

  TWIRL_WAVEFRONT_TARGET static V lag_lanes(int lag) {
    alignas(sizeof(V)) std::uint16_t table[lanes];
    for (int i = 0; i < lanes; ++i) table[i] = static_cast<std::uint16_t>(lag * i + i / 8);
    return Isa::load(table);
  }

  // The rows of a band (lanes, the last fewer) and its first row's first pixel.
  static constexpr int rows_in(int band) {
    const int left_over = filter_area::processed_rows - band * lanes;
    return left_over < lanes ? left_over : lanes;
  }
  static std::uint8_t* row_top(int row) { return composite + filter_area::first_pixel + row * screen_width; }
  static std::uint8_t* band_top(int band) { return row_top(band * lanes); }

  // The sums of eight steps from the rows, at each row's lag: r[j] holds step 8k + j of
  // every row (rows 0..7 in the low 128 bits, 8..15 in the high).
  template <class F>
  TWIRL_WAVEFRONT_TARGET static void turn(V r[8], const Band& b, int k) {
    const auto at = [&b, k](int i) { return b.rows[i] + pad + 8 * k - lag_of<F>(i); };
    for (int i = 0; i < 8; ++i) r[i] = Isa::load_halves(at, i);
    transpose(r);
  }

  // The values of eight steps (r) into the rows' bytes, at each row's lag.
  template <class F>
  TWIRL_WAVEFRONT_TARGET static void turn_back(V r[8], Band& b, int k) {
    Isa::turn_back(r, [&b, k](int i) { return b.values[i] + pad + 8 * k - lag_of<F>(i); });
  }

  // count bytes (at least a vector's) from from to to; the last vector ends at the last
  // byte, overlapping the one before. In WebAssembly a row's memcpy is a call that costs
  // more than the row's few vectors: bilinear took 1.4 times as long with it.
  TWIRL_WAVEFRONT_TARGET static void copy(std::uint8_t* to, const std::uint8_t* from, int count) {
    constexpr int width = sizeof(V);
    for (int x = 0;; x += width) {
      if (x > count - width) x = count - width;
      Isa::store(to + x, Isa::load(from + x));
      if (x == count - width) break;
    }
  }

  enum class Side { before, inside, past };

  template <class F>
  TWIRL_WAVEFRONT_TARGET static void wavefront(Band& b, int first, int count) {
    using namespace filter_area;
    constexpr int steps = processed_columns + lag_of<F>(lanes - 1);
    constexpr int block_count = (steps + 7) / 8;
    // The blocks from inner_begin to inner_end have every lane inside its row; a row is
    // wider than the largest lag, so no block has lanes both before and past their rows.
    constexpr int inner_begin = (lag_of<F>(lanes - 1) + 7) / 8;
    constexpr int inner_end = processed_columns / 8;
    static_assert(inner_begin <= inner_end, "a row is wider than the largest lag");
    const V lags = lag_lanes(F::lag);
    const V last_columns = add(lags, Isa::splat(processed_columns - 1));
    const V one = Isa::splat(1);

    for (int row = first; row < first + count; row += lanes) {
      const int rows = first + count - row < lanes ? first + count - row : lanes;
      std::uint8_t* top = row_top(row);

      alignas(sizeof(V)) std::uint16_t left_border[lanes] = {}, right_border[lanes] = {};
      for (int i = 0; i < rows; ++i) {
        left_border[i] = top[i * screen_width + left];
        right_border[i] = top[i * screen_width + processed_columns];
      }
      for (int i = rows; i < lanes; ++i)
        for (int x = 0; x < processed_columns; ++x) b.rows[i][pad + x] = 0;
      // A vector of columns at a time down the band, each row's pixels widened once: a
      // row's own terms are the ones it gave the row above as that row's below. The last
      // vector ends at the last column, overlapping the ones before: no read beyond the
      // window.
      for (int x = 0;; x += lanes) {
        if (x > processed_columns - lanes) x = processed_columns - lanes;
        const std::uint8_t* p = top + x;
        V own = Isa::widen(p), own_right = Isa::widen(p + right);
        V s_above = Isa::widen(p + above);
        if constexpr (F::diagonals)
          s_above = add(s_above, add(Isa::widen(p + above_left), Isa::widen(p + above_right)));
        for (int i = 0; i < rows; ++i, p += screen_width) {
          const V b0 = Isa::widen(p + below), b1 = Isa::widen(p + below_right);
          V s = add(add(own_right, b0), shl<F::shift - 1>(own));
          if constexpr (F::diagonals) s = add(s, add(Isa::widen(p + below_left), b1));
          if (i == 0) s = add(s, s_above);
          Isa::store(b.rows[i] + pad + x, s);
          own = b0;
          own_right = b1;
        }
        if (x == processed_columns - lanes) break;
      }

      const V lb = Isa::load(left_border), rb = Isa::load(right_border);
      // v1, v2: the values one and two steps back; s1..s3: the values above each lane one,
      // two and three steps back (lane 0's are in its sums, so it gets 0).
      V v1 = lb, v2 = lb;
      V s1 = from_above<1>(lb, lb), s2 = s1, s3 = s1;
      // Only the first blocks have lanes before their row and only the last lanes past it:
      // they run apart from the others, which then test nothing, and each side takes one
      // select of its border.
      const auto block = [&](int k, auto side) TWIRL_WAVEFRONT_TARGET {
        V r[8];
        turn<F>(r, b, k);
        V step = Isa::splat(8 * k);
        for (int j = 0; j < 8; ++j, step = add(step, one)) {
          s3 = s2;
          s2 = s1;
          s1 = from_above<1>(v1, v2);
          // What the step waits for, v1 and s1 (the value one step back), comes in last, at
          // once: two adds and the shift after it, where a running sum through v1 would be
          // one add longer every step.
          V pre = r[j];
          if constexpr (F::diagonals) pre = add(pre, add(s2, s3));
          const V x = add(add(v1, pre), s1);
          V v;
          if constexpr (side == Side::before) v = shr_or<F::shift>(x, lags, step, lb);
          else if constexpr (side == Side::past) v = shr_or<F::shift>(x, step, last_columns, rb);
          else v = shr<F::shift>(x);
          r[j] = v;
          v2 = v1;
          v1 = v;
        }
        turn_back<F>(r, b, k);
      };
      int k = 0;
      for (; k < inner_begin; ++k) block(k, std::integral_constant<Side, Side::before>{});
      for (; k < inner_end; ++k) block(k, std::integral_constant<Side, Side::inside>{});
      for (; k < block_count; ++k) block(k, std::integral_constant<Side, Side::past>{});

      for (int i = 0; i < rows; ++i) copy(top + i * screen_width, b.values[i] + pad, processed_columns);
    }
  }

  // hyperlinear over n steps a row (at least twice the lanes). Row y's step p (column
  // 61 + p) stores its value v_y[p] at the four diagonals; when row y is done, rows y - 1
  // and y + 1 hold from column 60 on v_y[0 .. n-1], v_y[n-2], v_y[n-1] (fast_filters.cpp),
  // and row y - 1 keeps that: row y is the last to write it. Followed through memory, the
  // step reads
  //     v_y[p] = (2 v_y[p-1] + 2 v_y[p-2] + v_{y-1}[p] + 8 v_{y-1}[p+1] + v_{y-1}[p+2]
  //               + v_{y-2}[p+2] + BR) >> 4
  // (BR the engine's value below-right, v at p = n and n + 1 the row's v[n-2] and v[n-1],
  // and at p = 0 and 1 memory in place of v_y[-1] and v_y[-2]: the two rows above's first
  // values and the row below's first two pixels). With the lag growing by 3 a row, the row
  // above's values come one, two and three steps back and the row two above's four steps
  // back (five across 128 bits). A band's first row takes everything of earlier rows from
  // memory, its second the row two above's; the band's values go to the rows above them,
  // and its last two rows' also to the rows below, which the next band reads.
  TWIRL_WAVEFRONT_TARGET static void hyperlinear_wavefront(Band& b, int n) {
    using namespace filter_area;
    using F = Hyperlinear;
    const int steps = n + 2 + lag_of<F>(lanes - 1);
    const int block_count = (steps + 7) / 8;
    const V lags = lag_lanes(F::lag);
    const V last_columns = add(lags, Isa::splat(n - 1));

    for (int band = 0; band < bands; ++band) {
      const int rows = rows_in(band);
      std::uint8_t* top = band_top(band);

      for (int i = rows; i < lanes; ++i)
        for (int x = 0; x < n; ++x) b.rows[i][pad + x] = 0;
      for (int x = 0;; x += lanes) {
        if (x > n - lanes) x = n - lanes;
        for (int i = 0; i < rows; ++i) {
          const std::uint8_t* p = top + i * screen_width + x;
          V sum = Isa::widen(p + below_right);
          if (i == 0)
            sum = add(add(sum, Isa::widen(p + above_right)),
                      add(add(Isa::widen(p + left), Isa::widen(p + right)), shl<3>(Isa::widen(p))));
          else if (i == 1) sum = add(sum, Isa::widen(p + above_right));
          Isa::store(b.rows[i] + pad + x, sum);
        }
        if (x == n - lanes) break;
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
      const V zero = Isa::zero();
      V v1 = zero, v2 = zero, v3 = zero, v4 = zero, v5 = zero;
      V s1 = zero, s2 = zero, s3 = zero, q1 = zero, q2 = zero, q3 = zero;
      for (int k = 0; k < block_count; ++k) {
        V r[8];
        turn<F>(r, b, k);
        const bool before = 8 * k < lag_of<F>(lanes - 1) + 2;
        const bool past = 8 * k + 7 >= n;
        for (int j = 0; j < 8; ++j) {
          s3 = s2;
          s2 = s1;
          s1 = from_above<1>(v1, v2);
          q3 = q2;
          q2 = q1;
          q1 = from_above<2>(v4, v5);
          V pre = add(add(r[j], shl<1>(v2)), add(shl<3>(s2), add(s3, q1)));
          const V step = Isa::splat(8 * k + j);
          if (before) {
            // A row's first two steps: the row two above's first two values in place of
            // its own before them.
            const V first = Isa::equal(lags, step);
            const V second = Isa::equal(lags, Isa::sub(step, Isa::splat(1)));
            pre = add(pre, Isa::bit_and(first, add(q2, q3)));
            pre = add(pre, Isa::bit_and(second, q3));
          }
          V v = shr<4>(add(pre, add(shl<1>(v1), s1)));
          if (before) v = Isa::and_not(v, Isa::greater(lags, step));
          if (past) v = Isa::select(Isa::greater(step, last_columns), v2, v);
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
};

}  // namespace wavefront
