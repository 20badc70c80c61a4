// Inside frame/ only: RotateScale with AVX-512 (F, BW), sixteen window rows side by side,
// one a lane, each stepping its own float sums as the plain form does (so every sum is the
// plain form's), the texels of sixteen pixels a gather. Included, like span_ops_avx512.h
// and after it, inside the includer's namespace where <immintrin.h> (or a faithful
// emulation of its names) and TWIRL_AVX512 are defined; it includes nothing itself.

// The window (columns 60..259 of rows 0..199 of frame) from each row's starting point.
TWIRL_AVX512 inline void rotate_rows_avx512(const FloatSteps& st, const float* start_x, const float* start_y,
                                            const std::uint8_t* tex, std::uint8_t* frame) {
  const __m512 cosas = _mm512_set1_ps(st.cosas), sinas = _mm512_set1_ps(st.sinas);
  const __m512 zero = _mm512_setzero_ps(), width = _mm512_set1_ps(320.0f), height = _mm512_set1_ps(200.0f);
  // A gather loads four bytes a lane: the picture's last three texels load its last whole
  // word and shift their byte down, so nothing past its end is read.
  const __m512i last_whole_load = _mm512_set1_epi32(screen_width * screen_height - 4);
  // Columns c = 0..3 of eight, sixteen rows each (byte 16c + r), to rows r = 0..7 and 8..15
  // of eight bytes (byte 8r + c), from the first four columns and the last four.
  alignas(64) std::uint8_t to_rows[2][64];
  for (int half = 0; half < 2; ++half)
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        to_rows[half][8 * r + c] = static_cast<std::uint8_t>((c < 4 ? 0 : 64) + 16 * (c % 4) + 8 * half + r);
  const __m512i upper_rows = _mm512_load_si512(to_rows[0]), lower_rows = _mm512_load_si512(to_rows[1]);

  // 200 rows are twelve groups of sixteen and eight more: the last group is rows 184..199,
  // which draws rows 184..191 again with the same bytes.
  for (int group = 0; group < 13; ++group) {
    const int y0 = group < 12 ? 16 * group : window_rows - 16;
    __m512 tx = _mm512_loadu_ps(start_x + y0);
    __m512 ty = _mm512_loadu_ps(start_y + y0);
    std::uint8_t* const rows = frame + y0 * screen_width + window_left;
    for (int j = 0; j < window_columns; j += 8) {
      __m128i column[8];  // byte r: row y0 + r, column j + c
      for (__m128i& c : column) {
        // Inside when 0 <= t < 320 and 0 <= t < 200 (false for a NaN), then truncated.
        const __mmask16 inside = _mm512_cmp_ps_mask(tx, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(tx, width, _CMP_LT_OQ) &
                                 _mm512_cmp_ps_mask(ty, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(ty, height, _CMP_LT_OQ);
        const __m512i offset = _mm512_add_epi32(
            _mm512_mullo_epi32(_mm512_cvttps_epi32(ty), _mm512_set1_epi32(screen_width)), _mm512_cvttps_epi32(tx));
        const __m512i base = _mm512_min_epu32(offset, last_whole_load);
        const __m512i shift = _mm512_slli_epi32(_mm512_sub_epi32(offset, base), 3);
        const __m512i words = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, base, tex, 1);
        c = _mm512_cvtepi32_epi8(_mm512_srlv_epi32(words, shift));
        tx = _mm512_add_ps(cosas, tx);
        ty = _mm512_sub_ps(ty, sinas);
      }
      const auto four = [&](int first) TWIRL_AVX512 {
        __m512i t = _mm512_castsi128_si512(column[first]);
        t = _mm512_inserti32x4(t, column[first + 1], 1);
        t = _mm512_inserti32x4(t, column[first + 2], 2);
        return _mm512_inserti32x4(t, column[first + 3], 3);
      };
      const __m512i left = four(0), right = four(4);
      Avx512::store<8>(rows + j, _mm512_permutex2var_epi8(left, upper_rows, right));
      Avx512::store<8>(rows + 8 * screen_width + j, _mm512_permutex2var_epi8(left, lower_rows, right));
    }
  }
}
