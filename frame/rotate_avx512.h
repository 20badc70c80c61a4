// Inside frame/ only: RotateRows' operations (engine_methods.h) for AVX-512 (F, BW, VBMI):
// sixteen window rows side by side, one a lane, the texels of a column of sixteen pixels one
// gather, and blocks of eight columns turned into sixteen rows of eight bytes by two byte
// permutes. Included, like span_ops_avx512.h and after it, inside the includer's namespace
// where <immintrin.h> (or a faithful emulation of its names) and TWIRL_AVX512 are defined;
// it includes nothing itself.
struct Avx512Rows {
  using F = __m512;
  using Column = __m128i;  // byte r: the texel of row r of the sixteen
  static constexpr int lanes = 16;
  static constexpr int columns = 8;

  // Columns c = 0..3 of a block (byte 16c + r of the first vector) and 4..7 (of the second)
  // to rows r = 0..7 (byte 8r + c of the first result) and 8..15 (of the second).
  struct RowOrder {
    alignas(64) std::uint8_t of[2][64];
  };
  static constexpr RowOrder row_order = [] {
    RowOrder t{};
    for (int half = 0; half < 2; ++half)
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
          t.of[half][8 * r + c] = static_cast<std::uint8_t>((c < 4 ? 0 : 64) + 16 * (c % 4) + 8 * half + r);
    return t;
  }();

  // The last band starts at row 184, whose starting points are not 64-byte aligned.
  TWIRL_AVX512 static F load(const float* p) { return _mm512_loadu_ps(p); }
  TWIRL_AVX512 static F splat(float x) { return _mm512_set1_ps(x); }
  TWIRL_AVX512 static F add(F a, F b) { return _mm512_add_ps(a, b); }
  TWIRL_AVX512 static F sub(F a, F b) { return _mm512_sub_ps(a, b); }

  // Inside when 0 <= t < 320 and 0 <= t < 200 (false for a NaN), then truncated. A gather
  // loads four bytes a lane: the picture's last three texels load its last whole word and
  // shift their byte down, so nothing past its end is read; lanes outside load nothing.
  TWIRL_AVX512 static Column column(const std::uint8_t* tex, F tx, F ty) {
    const F zero = _mm512_setzero_ps();
    const __mmask16 inside =
        _mm512_cmp_ps_mask(tx, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(tx, _mm512_set1_ps(320.0f), _CMP_LT_OQ) &
        _mm512_cmp_ps_mask(ty, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(ty, _mm512_set1_ps(200.0f), _CMP_LT_OQ);
    const __m512i offset = _mm512_add_epi32(
        _mm512_mullo_epi32(_mm512_cvttps_epi32(ty), _mm512_set1_epi32(screen_width)), _mm512_cvttps_epi32(tx));
    const __m512i base = _mm512_min_epu32(offset, _mm512_set1_epi32(screen_width * screen_height - 4));
    const __m512i shift = _mm512_slli_epi32(_mm512_sub_epi32(offset, base), 3);
    const __m512i words = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, base, tex, 1);
    return _mm512_cvtepi32_epi8(_mm512_srlv_epi32(words, shift));
  }

  TWIRL_AVX512 static void store_block(std::uint8_t* at, const std::uint8_t*, const Column (&column)[8]) {
    const auto four = [&](int first) TWIRL_AVX512 {
      __m512i t = _mm512_castsi128_si512(column[first]);
      t = _mm512_inserti32x4(t, column[first + 1], 1);
      t = _mm512_inserti32x4(t, column[first + 2], 2);
      return _mm512_inserti32x4(t, column[first + 3], 3);
    };
    const __m512i left = four(0), right = four(4);
    Avx512::store<8>(at, _mm512_permutex2var_epi8(left, _mm512_load_si512(row_order.of[0]), right));
    Avx512::store<8>(at + 8 * screen_width, _mm512_permutex2var_epi8(left, _mm512_load_si512(row_order.of[1]), right));
  }
};
