// bilinear, trilinear and hyperlinear with AVX-512 (BW and VL): the AVX2 wavefront of
// wavefront_avx2.h built for AVX-512, where it has twice the registers, and with the masked
// shift below. A row's first and last steps put the window's border in the lanes before or
// past the row; AVX2 selects it after the step's shift, one instruction more on the chain
// from each step to the next, where the masked shift merges it in the shift itself.
//
// Each step waits for the one before (an alignment, an add and a shift), and here each of
// those takes two cycles: bilinear and trilinear run 32 rows a band in two registers, two
// chains side by side, so the band's steps do twice the rows in the same wait.
#include "frame/filter_wavefront.h"

#if TWIRL_AVX2_KERNELS

#define TWIRL_WAVEFRONT_TARGET TWIRL_AVX512
#include "frame/wavefront_avx2.h"
#include "frame/wavefront_bands.h"

namespace {

struct Avx512 : wavefront::Avx2 {
  // x >> n, but border where a > b.
  template <int n>
  TWIRL_AVX512 static V shr_or(V x, V a, V b, V border) {
    return _mm256_mask_srli_epi16(border, _mm256_cmple_epi16_mask(a, b), x, n);
  }
};

// Thirty-two rows at a time in two registers, rows 0..15 and 16..31 as in Avx512 and the
// second register's first 128 bits taking what comes from above from the first's last.
struct Avx512Pair {
  struct V {
    __m256i lo, hi;
  };
  static constexpr int lanes = 32;
  using Half = Avx512;

  TWIRL_AVX512 static V load(const void* p) {
    const auto* q = static_cast<const std::uint8_t*>(p);
    return {Half::load(q), Half::load(q + 32)};
  }
  TWIRL_AVX512 static void store(void* p, V v) {
    auto* q = static_cast<std::uint8_t*>(p);
    Half::store(q, v.lo);
    Half::store(q + 32, v.hi);
  }
  TWIRL_AVX512 static V widen(const std::uint8_t* p) { return {Half::widen(p), Half::widen(p + 16)}; }
  TWIRL_AVX512 static V zero() { return {Half::zero(), Half::zero()}; }
  TWIRL_AVX512 static V splat(int x) { return {Half::splat(x), Half::splat(x)}; }
  TWIRL_AVX512 static V add(V a, V b) { return {Half::add(a.lo, b.lo), Half::add(a.hi, b.hi)}; }
  TWIRL_AVX512 static V sub(V a, V b) { return {Half::sub(a.lo, b.lo), Half::sub(a.hi, b.hi)}; }
  TWIRL_AVX512 static V bit_and(V a, V b) { return {Half::bit_and(a.lo, b.lo), Half::bit_and(a.hi, b.hi)}; }
  TWIRL_AVX512 static V and_not(V v, V m) { return {Half::and_not(v.lo, m.lo), Half::and_not(v.hi, m.hi)}; }
  TWIRL_AVX512 static V greater(V a, V b) { return {Half::greater(a.lo, b.lo), Half::greater(a.hi, b.hi)}; }
  TWIRL_AVX512 static V equal(V a, V b) { return {Half::equal(a.lo, b.lo), Half::equal(a.hi, b.hi)}; }
  TWIRL_AVX512 static V select(V m, V a, V b) {
    return {Half::select(m.lo, a.lo, b.lo), Half::select(m.hi, a.hi, b.hi)};
  }
  template <int n>
  TWIRL_AVX512 static V shl(V v) {
    return {Half::template shl<n>(v.lo), Half::template shl<n>(v.hi)};
  }
  template <int n>
  TWIRL_AVX512 static V shr(V v) {
    return {Half::template shr<n>(v.lo), Half::template shr<n>(v.hi)};
  }
  template <int n>
  TWIRL_AVX512 static V shr_or(V x, V a, V b, V border) {
    return {Half::template shr_or<n>(x.lo, a.lo, b.lo, border.lo),
            Half::template shr_or<n>(x.hi, a.hi, b.hi, border.hi)};
  }
  template <int bits>
  TWIRL_AVX512 static V interleave_low(V a, V b) {
    return {Half::template interleave_low<bits>(a.lo, b.lo), Half::template interleave_low<bits>(a.hi, b.hi)};
  }
  template <int bits>
  TWIRL_AVX512 static V interleave_high(V a, V b) {
    return {Half::template interleave_high<bits>(a.lo, b.lo), Half::template interleave_high<bits>(a.hi, b.hi)};
  }
  // The second register's low 128 bits take from older's first register's high ones.
  template <int by>
  TWIRL_AVX512 static V from_above(V recent, V older) {
    return {Half::template from_above<by>(recent.lo, older.lo),
            _mm256_alignr_epi8(recent.hi, _mm256_permute2x128_si256(older.lo, older.hi, 0x21), 16 - 2 * by)};
  }
  template <class At>
  TWIRL_AVX512 static V load_halves(At at, int i) {
    return {Half::load_halves(at, i), Half::load_halves(at, i + 16)};
  }
  template <class At>
  TWIRL_AVX512 static void turn_back(const V r[8], At at) {
    __m256i lo[8], hi[8];
    for (int j = 0; j < 8; ++j) {
      lo[j] = r[j].lo;
      hi[j] = r[j].hi;
    }
    Half::turn_back(lo, at);
    Half::turn_back(hi, [&at](int i) { return at(i + 16); });
  }
};

using Bands = wavefront::WavefrontBands<Avx512>;
using PairBands = wavefront::WavefrontBands<Avx512Pair>;

}  // namespace

// The pairs take the rows in whole bands of 32, the sixteen lanes the rest (six rows), where
// a band of 32 would step as long as a full one.
constexpr int paired_rows = filter_area::processed_rows / Avx512Pair::lanes * Avx512Pair::lanes;

TWIRL_AVX512 void bilinear_wavefront_avx512() {
  PairBands::bilinear(0, paired_rows);
  Bands::bilinear(paired_rows, filter_area::processed_rows - paired_rows);
}
TWIRL_AVX512 void trilinear_wavefront_avx512() {
  PairBands::trilinear(0, paired_rows);
  Bands::trilinear(paired_rows, filter_area::processed_rows - paired_rows);
}
TWIRL_AVX512 void hyperlinear_wavefront_avx512(int columns) { Bands::hyperlinear(columns); }

#endif  // TWIRL_AVX2_KERNELS
