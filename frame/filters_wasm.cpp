// bilinear, trilinear and hyperlinear with WebAssembly SIMD: the wavefront of
// wavefront_bands.h with eight rows at a time, one per 16-bit lane of a 128-bit vector.
// What is WebAssembly's own is here: its shuffles and the way a block's values go back
// to the rows' bytes.
#include "frame/fast_kernels.h"

#if TWIRL_WASM_KERNELS

#include <wasm_simd128.h>

#include <cstdint>

#include "frame/filter_wavefront.h"

// The whole module is built for WebAssembly SIMD: its functions need no target of their own.
#define TWIRL_WAVEFRONT_TARGET
#include "frame/wavefront_bands.h"

namespace {

struct Simd128 {
  using V = v128_t;
  static constexpr int lanes = 8;

  static V load(const void* p) { return wasm_v128_load(p); }
  static void store(void* p, V v) { wasm_v128_store(p, v); }
  static V widen(const std::uint8_t* p) { return wasm_u16x8_load8x8(p); }
  static V zero() { return wasm_i16x8_splat(0); }
  static V splat(int x) { return wasm_i16x8_splat(static_cast<short>(x)); }
  static V add(V a, V b) { return wasm_i16x8_add(a, b); }
  static V sub(V a, V b) { return wasm_i16x8_sub(a, b); }
  static V bit_and(V a, V b) { return wasm_v128_and(a, b); }
  static V and_not(V v, V m) { return wasm_v128_andnot(v, m); }
  static V greater(V a, V b) { return wasm_i16x8_gt(a, b); }
  static V equal(V a, V b) { return wasm_i16x8_eq(a, b); }
  static V select(V m, V a, V b) { return wasm_v128_bitselect(a, b, m); }

  template <int n>
  static V shl(V v) {
    return wasm_i16x8_shl(v, n);
  }
  template <int n>
  static V shr(V v) {
    return wasm_u16x8_shr(v, n);
  }

  template <int bits>
  static V interleave_low(V a, V b) {
    if constexpr (bits == 16) return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
    else if constexpr (bits == 32) return wasm_i32x4_shuffle(a, b, 0, 4, 1, 5);
    else return wasm_i64x2_shuffle(a, b, 0, 2);
  }
  template <int bits>
  static V interleave_high(V a, V b) {
    if constexpr (bits == 16) return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
    else if constexpr (bits == 32) return wasm_i32x4_shuffle(a, b, 2, 6, 3, 7);
    else return wasm_i64x2_shuffle(a, b, 1, 3);
  }

  // One 128-bit vector: every lane's source lies within it, so older is never read.
  template <int by>
  static V from_above(V recent, V) {
    const V zero = wasm_i16x8_splat(0);
    if constexpr (by == 1) return wasm_i16x8_shuffle(zero, recent, 0, 8, 9, 10, 11, 12, 13, 14);
    else return wasm_i16x8_shuffle(zero, recent, 0, 0, 8, 9, 10, 11, 12, 13);
  }

  template <class At>
  static V load_halves(At at, int i) {
    return wasm_v128_load(at(i));
  }

  // Transposed back, so that a vector holds a lane's eight steps, then narrowed two lanes
  // to a vector.
  template <class At>
  static void turn_back(V r[8], At at) {
    wavefront::WavefrontBands<Simd128>::transpose(r);
    for (int i = 0; i < lanes; i += 2) {
      const V bytes = wasm_u8x16_narrow_i16x8(r[i], r[i + 1]);
      wasm_v128_store64_lane(at(i), bytes, 0);
      wasm_v128_store64_lane(at(i + 1), bytes, 1);
    }
  }
};

using Bands = wavefront::WavefrontBands<Simd128>;

}  // namespace

void bilinear_wavefront_wasm() { Bands::bilinear(); }
void trilinear_wavefront_wasm() { Bands::trilinear(); }
void hyperlinear_wavefront_wasm(int columns) { Bands::hyperlinear(columns); }

#endif  // TWIRL_WASM_KERNELS
