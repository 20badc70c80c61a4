// Inside frame/ only: the filters' AVX-512 wavefront (BW and VL) that filters_avx512.cpp
// puts in the level's table: AVX2's operations (wavefront_avx2.h) with the masked shift at
// the rows' ends, and bilinear's and trilinear's bands of 32 rows in two registers. Included
// after wavefront_avx2.h and wavefront_bands.h, inside the includer's namespace where
// <immintrin.h> (or a faithful emulation of its names, as the tests use on a processor
// without AVX-512) and TWIRL_AVX512 are defined; it includes nothing itself.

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

using Bands = ::wavefront::WavefrontBands<Avx512>;
using PairBands = ::wavefront::WavefrontBands<Avx512Pair>;

// The pairs take the rows in whole bands of 32, the sixteen lanes the rest (six rows), where
// a band of 32 would step as long as a full one.
constexpr int paired_rows = filter_area::processed_rows / Avx512Pair::lanes * Avx512Pair::lanes;

TWIRL_AVX512 inline void bilinear_avx512() {
  PairBands::bilinear(0, paired_rows);
  Bands::bilinear(paired_rows, filter_area::processed_rows - paired_rows);
}
TWIRL_AVX512 inline void trilinear_avx512() {
  PairBands::trilinear(0, paired_rows);
  Bands::trilinear(paired_rows, filter_area::processed_rows - paired_rows);
}
TWIRL_AVX512 inline void hyperlinear_avx512(int columns) { Bands::hyperlinear(columns); }
