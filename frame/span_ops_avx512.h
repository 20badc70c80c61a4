// Inside frame/ only: AVX-512 VBMI's operations for the span tiles' kernel (span_tiles.h),
// each one instruction or a short fixed sequence. Included where <immintrin.h> (or a
// faithful emulation of its names, as the tests use on a processor without AVX-512) and
// TWIRL_AVX512 are defined, inside the includer's namespace; it includes nothing itself.
struct Avx512 {
  using V = __m512i;
  using M32 = __mmask32;
  using M64 = __mmask64;
  TWIRL_AVX512 static V load(const void* p) { return _mm512_load_si512(p); }
  TWIRL_AVX512 static V zero() { return _mm512_setzero_si512(); }
  TWIRL_AVX512 static V splat8(int x) { return _mm512_set1_epi8(static_cast<char>(x)); }
  TWIRL_AVX512 static V splat16(int x) { return _mm512_set1_epi16(static_cast<short>(x)); }
  TWIRL_AVX512 static M32 greater16(V a, V b) { return _mm512_cmpgt_epu16_mask(a, b); }
  TWIRL_AVX512 static M32 less16(V a, V b) { return _mm512_cmplt_epu16_mask(a, b); }
  TWIRL_AVX512 static M64 join(M32 high, M32 low) { return _mm512_kunpackd(high, low); }
  TWIRL_AVX512 static V add8(V a, V b) { return _mm512_add_epi8(a, b); }
  TWIRL_AVX512 static V add8_where(V a, M64 m, V b) { return _mm512_mask_add_epi8(a, m, a, b); }
  TWIRL_AVX512 static V add16(V a, V b) { return _mm512_add_epi16(a, b); }
  TWIRL_AVX512 static V add16_where(V a, M32 m, V b) { return _mm512_mask_add_epi16(a, m, a, b); }
  TWIRL_AVX512 static V keep8(M64 m, V a) { return _mm512_maskz_mov_epi8(m, a); }
  template <int table_width>
  TWIRL_AVX512 static V table(const std::uint8_t* row) {
    if constexpr (table_width == 64) {
      return _mm512_loadu_si512(row);
    } else if constexpr (table_width == 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + screen_width));
      return _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1);
    } else {
      const auto at = [&](int r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + r * screen_width)); };
      __m512i t = _mm512_castsi128_si512(at(0));
      t = _mm512_inserti32x4(t, at(1), 1);
      t = _mm512_inserti32x4(t, at(2), 2);
      return _mm512_inserti32x4(t, at(3), 3);
    }
  }
  TWIRL_AVX512 static V permute(V t, V at) { return _mm512_permutexvar_epi8(at, t); }
  TWIRL_AVX512 static V permute(V t0, V t1, V at) { return _mm512_permutex2var_epi8(t0, at, t1); }
  TWIRL_AVX512 static V permute(V t0, V t1, V t2, V t3, V at) {
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(at), permute(t0, t1, at), permute(t2, t3, at));
  }
  // Sixteen 32-bit lanes: the sparse tiles' sums.
  TWIRL_AVX512 static V splat32(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
  TWIRL_AVX512 static V add32(V a, V b) { return _mm512_add_epi32(a, b); }
  TWIRL_AVX512 static V integer_parts(V a) { return _mm512_srli_epi32(a, 16); }
  TWIRL_AVX512 static __mmask16 below32(V a, V b) { return _mm512_cmplt_epu32_mask(a, b); }
  // The texels at Y 320 + X of the lanes set in inside, 0 for the others, in each lane's low
  // byte. A gather loads four bytes a lane: the picture's last three texels load its last
  // whole word and shift their byte down, so nothing past its end is read.
  TWIRL_AVX512 static V fetch(const std::uint8_t* tex, __mmask16 inside, V x, V y) {
    const V offset = _mm512_add_epi32(_mm512_mullo_epi32(y, _mm512_set1_epi32(screen_width)), x);
    const V base = _mm512_min_epu32(offset, _mm512_set1_epi32(screen_width * screen_height - 4));
    const V shift = _mm512_slli_epi32(_mm512_sub_epi32(offset, base), 3);
    return _mm512_srlv_epi32(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, base, tex, 1), shift);
  }
  // The lanes' low bytes as two rows of eight.
  TWIRL_AVX512 static void store_two_rows(std::uint8_t* dest, V v) {
    const __m128i two = _mm512_cvtepi32_epi8(v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), two);
    _mm_storeh_pi(reinterpret_cast<__m64*>(dest + screen_width), _mm_castsi128_ps(two));
  }
  template <int rows>
  TWIRL_AVX512 static void store(std::uint8_t* dest, V bytes) {
    if constexpr (rows == 1) {
      _mm512_storeu_si512(dest, bytes);
    } else if constexpr (rows == 2) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest), _mm512_castsi512_si256(bytes));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + screen_width), _mm512_extracti64x4_epi64(bytes, 1));
    } else if constexpr (rows == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm512_castsi512_si128(bytes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + screen_width), _mm512_extracti32x4_epi32(bytes, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 2 * screen_width), _mm512_extracti32x4_epi32(bytes, 2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 3 * screen_width), _mm512_extracti32x4_epi32(bytes, 3));
    } else {
      // The high halves through the single-precision form, which takes any address.
      const auto put = [&](int row, __m128i two) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + row * screen_width), two);
        _mm_storeh_pi(reinterpret_cast<__m64*>(dest + (row + 1) * screen_width), _mm_castsi128_ps(two));
      };
      put(0, _mm512_castsi512_si128(bytes));
      put(2, _mm512_extracti32x4_epi32(bytes, 1));
      put(4, _mm512_extracti32x4_epi32(bytes, 2));
      put(6, _mm512_extracti32x4_epi32(bytes, 3));
    }
  }
};
