// The engines' methods that more than one instruction set runs, written once on the set's
// vector type and operations, as wavefront_bands.h is for the filters: the per-pixel
// engines' exact sums (ExactSum: engines_avx2.cpp, four doubles a vector, and
// engines_avx512.cpp, eight) and RotateScale's rows side by side (RotateRows:
// engines_avx2.cpp, eight rows, engines_float_avx512.cpp, sixteen, and engines_wasm.cpp,
// four). Internal to frame/ and
// included only by those: each supplies the `Isa` a method names and, in
// TWIRL_METHODS_TARGET, the target attribute the functions using them need.
#pragma once

#include <cstdint>

#include "frame/engine_math.h"
#include "frame/fast_kernels.h"
#include "frame/frame.h"

#ifndef TWIRL_METHODS_TARGET
#error "define TWIRL_METHODS_TARGET (the vector functions' target attribute, or nothing) before this header"
#endif

namespace methods {

// The Isa of ExactSum: D, a vector of doubles; add, sub; and to_odd(hi, lo), the sum's last
// step in the set's own instructions.
template <class Isa>
struct ExactSum {
  using D = typename Isa::D;

  // a + b as s + e exactly, s the rounded sum.
  TWIRL_METHODS_TARGET static D two_sum(D a, D b, D& e) {
    const D sum = Isa::add(a, b);
    const D b_part = Isa::sub(sum, a);
    e = Isa::add(Isa::sub(a, Isa::sub(sum, b_part)), Isa::sub(b, b_part));
    return sum;
  }

  // p + q + k, every operand and the exact result whole multiples of u below 2^62 u, as the
  // double nearest the exact sum where that is exact, and otherwise the one of the two
  // doubles either side of it with an odd last bit ("round to odd"). Rounding that double to
  // float, or to a whole number, gives exactly what rounding the exact sum would: 53 bits
  // are more than two beyond either target, and the odd bit keeps it off every tie.
  TWIRL_METHODS_TARGET static D sum(D p, D q, D k) {
    D e1, e2;
    const D s = two_sum(p, q, e1);
    const D h = two_sum(s, k, e2);
    // e1 and e2 are multiples of u below 2^10 u: their sum is exact, and h carries the
    // larger exponent, so one more fast two-sum leaves hi the nearest double, lo the rest.
    const D l = Isa::add(e1, e2);
    const D hi = Isa::add(h, l);
    const D lo = Isa::sub(l, Isa::sub(hi, h));
    // Toward zero when lo points the other way (one step down in magnitude), then odd.
    return Isa::to_odd(hi, lo);
  }
};

// RotateScale's vector form: its float sums accumulate along a row, so no pixel of a row can
// be had before the one to its left; the rows, though, are independent once their starting
// points are known. Isa::lanes rows step side by side, one a lane, with the very float
// additions of the plain form, and every Isa::columns columns (Isa::lanes where the set
// names none) are turned back into rows. Where the lanes do not divide the window's 200
// rows, the last band is the window's last Isa::lanes rows, which draws some rows of the
// band before it again with the same bytes.
// The Isa: F, a vector of floats, with load (from any float of the row starts), splat, add
// and sub; Column, what a column of the lanes' pixels is kept as (column: from the
// coordinates), and store_block, which turns the columns of a block into its rows of bytes
// at a place of composite.
template <class Isa>
struct RotateRows {
  using F = typename Isa::F;
  static constexpr int n = Isa::lanes;
  static constexpr int columns = [] {
    if constexpr (requires { Isa::columns; }) return Isa::columns;
    else return Isa::lanes;
  }();
  static constexpr int bands = (window_rows + n - 1) / n;
  static_assert(window_columns % columns == 0 && window_rows >= n);

  TWIRL_METHODS_TARGET static void draw(const FloatSteps& st) {
    // Each row's starting point, summed down the rows as the plain form sums it.
    alignas(64) float start_x[window_rows];
    alignas(64) float start_y[window_rows];
    float_row_starts(st, start_x, start_y);
    const std::uint8_t* const tex = texture;
    const F cosas = Isa::splat(st.cosas);
    const F sinas = Isa::splat(st.sinas);
    for (int band = 0; band < bands; ++band) {
      const int y0 = band * n + n <= window_rows ? band * n : window_rows - n;
      F tx = Isa::load(start_x + y0);
      F ty = Isa::load(start_y + y0);
      std::uint8_t* const rows = composite + y0 * screen_width + window_left;
      for (int j = 0; j < window_columns; j += columns) {
        // Column k of the block: lane r is pixel j + k of row y0 + r.
        typename Isa::Column column[columns];
        for (typename Isa::Column& c : column) {
          c = Isa::column(tex, tx, ty);
          tx = Isa::add(cosas, tx);
          ty = Isa::sub(ty, sinas);
        }
        Isa::store_block(rows + j, tex, column);
      }
    }
  }
};

}  // namespace methods
