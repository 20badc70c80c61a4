// AVX2's operations for the wavefront of wavefront_bands.h, sixteen rows at a time, one per
// 16-bit lane of a 256-bit register: the two 128-bit halves, rows 0..7 in the low one and
// 8..15 in the high, and the way a block's values go back to the rows' bytes. Internal to
// frame/ and included only by filters_avx2.cpp, which runs them as the AVX2 form, and
// filters_avx512.cpp, which adds a masked shift of AVX-512 for the AVX-512 one (and by the
// tests, over an emulation of the instructions). Included where <immintrin.h> (or a
// faithful emulation of its names) and TWIRL_AVX2 are defined; it includes nothing itself.

namespace wavefront {

struct Avx2 {
  using V = __m256i;
  static constexpr int lanes = 16;

  TWIRL_AVX2 static V load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  TWIRL_AVX2 static void store(void* p, V v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  TWIRL_AVX2 static V widen(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  TWIRL_AVX2 static V zero() { return _mm256_setzero_si256(); }
  TWIRL_AVX2 static V splat(int x) { return _mm256_set1_epi16(static_cast<short>(x)); }
  TWIRL_AVX2 static V add(V a, V b) { return _mm256_add_epi16(a, b); }
  TWIRL_AVX2 static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
  TWIRL_AVX2 static V bit_and(V a, V b) { return _mm256_and_si256(a, b); }
  TWIRL_AVX2 static V and_not(V v, V m) { return _mm256_andnot_si256(m, v); }
  TWIRL_AVX2 static V greater(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
  TWIRL_AVX2 static V equal(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
  TWIRL_AVX2 static V select(V m, V a, V b) { return _mm256_blendv_epi8(b, a, m); }

  template <int n>
  TWIRL_AVX2 static V shl(V v) {
    return _mm256_slli_epi16(v, n);
  }
  template <int n>
  TWIRL_AVX2 static V shr(V v) {
    return _mm256_srli_epi16(v, n);
  }

  template <int bits>
  TWIRL_AVX2 static V interleave_low(V a, V b) {
    if constexpr (bits == 16) return _mm256_unpacklo_epi16(a, b);
    else if constexpr (bits == 32) return _mm256_unpacklo_epi32(a, b);
    else return _mm256_unpacklo_epi64(a, b);
  }
  template <int bits>
  TWIRL_AVX2 static V interleave_high(V a, V b) {
    if constexpr (bits == 16) return _mm256_unpackhi_epi16(a, b);
    else if constexpr (bits == 32) return _mm256_unpackhi_epi32(a, b);
    else return _mm256_unpackhi_epi64(a, b);
  }

  // The high half's first lanes come from older's low half, the low half's from zeros.
  template <int by>
  TWIRL_AVX2 static V from_above(V recent, V older) {
    return _mm256_alignr_epi8(recent, _mm256_permute2x128_si256(older, older, 0x08), 16 - 2 * by);
  }

  template <class At>
  TWIRL_AVX2 static V load_halves(At at, int i) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(at(i + 8)), reinterpret_cast<const __m128i*>(at(i)));
  }

  // As bytes, turned back in each half as four registers of two lanes' eight steps (lanes 0
  // and 1, 2 and 3 ...).
  template <class At>
  TWIRL_AVX2 static void turn_back(const V r[8], At at) {
    const V p0 = _mm256_packus_epi16(r[0], r[2]), p1 = _mm256_packus_epi16(r[1], r[3]);
    const V p2 = _mm256_packus_epi16(r[4], r[6]), p3 = _mm256_packus_epi16(r[5], r[7]);
    const V s01 = _mm256_unpacklo_epi8(p0, p1), s23 = _mm256_unpackhi_epi8(p0, p1);
    const V s45 = _mm256_unpacklo_epi8(p2, p3), s67 = _mm256_unpackhi_epi8(p2, p3);
    const V a = _mm256_unpacklo_epi16(s01, s23), c = _mm256_unpackhi_epi16(s01, s23);
    const V e = _mm256_unpacklo_epi16(s45, s67), g = _mm256_unpackhi_epi16(s45, s67);
    const V pairs[4] = {_mm256_unpacklo_epi32(a, e), _mm256_unpackhi_epi32(a, e), _mm256_unpacklo_epi32(c, g),
                        _mm256_unpackhi_epi32(c, g)};
    // The high halves go out through the single-precision form of the store: it takes any
    // address, where the double form is a double's store and wants eight-byte alignment.
    for (int q = 0; q < 4; ++q) {
      const __m128i low = _mm256_castsi256_si128(pairs[q]), high = _mm256_extracti128_si256(pairs[q], 1);
      const int i = 2 * q;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at(i)), low);
      _mm_storeh_pi(reinterpret_cast<__m64*>(at(i + 1)), _mm_castsi128_ps(low));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at(i + 8)), high);
      _mm_storeh_pi(reinterpret_cast<__m64*>(at(i + 9)), _mm_castsi128_ps(high));
    }
  }
};

}  // namespace wavefront
