// Inside frame/ only: the per-pixel engines' AVX-512 forms (F, BW, VL, DQ and VBMI) that
// engines_avx512.cpp puts in the level's table: the blocks (PixelBlocks) and their fetch by
// byte permutes, the doubles and pairs forms, and the aligned form's lines. Included, like
// span_ops_avx512.h, inside the includer's namespace where <immintrin.h> (or a faithful
// emulation of its names, as the tests use on a processor without AVX-512), TWIRL_AVX512
// and what engine_methods.h, per_pixel.h and tiles.h declare are defined; it includes
// nothing itself.

// The table's rows, four to a vector, sixteen bytes each.
TWIRL_AVX512 inline __m512i four_rows(const std::uint8_t* at) {
  const auto row = [&](int r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + r * screen_width)); };
  __m512i t = _mm512_castsi128_si512(row(0));
  t = _mm512_inserti32x4(t, row(1), 1);
  t = _mm512_inserti32x4(t, row(2), 2);
  return _mm512_inserti32x4(t, row(3), 3);
}

TWIRL_AVX512 inline void store_tile(std::uint8_t* dest, __m512i bytes) {
  const __m128i r01 = _mm512_castsi512_si128(bytes);
  const __m128i r23 = _mm512_extracti32x4_epi32(bytes, 1);
  const __m128i r45 = _mm512_extracti32x4_epi32(bytes, 2);
  const __m128i r67 = _mm512_extracti32x4_epi32(bytes, 3);
  // The high half through the single-precision form, which takes any address (the double
  // form wants eight-byte alignment).
  const auto put = [&](int row, __m128i two) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + row * screen_width), two);
    _mm_storeh_pi(reinterpret_cast<__m64*>(dest + (row + 1) * screen_width), _mm_castsi128_ps(two));
  };
  put(0, r01);
  put(2, r23);
  put(4, r45);
  put(6, r67);
}

// block_index_of for 32 pixels, as bytes.
TWIRL_AVX512 inline __m256i block_index(__m512i d) {
  const __m512i dy = _mm512_mulhi_epu16(d, _mm512_set1_epi16(205));
  return _mm512_cvtepi16_epi8(_mm512_sub_epi16(d, _mm512_mullo_epi16(dy, _mm512_set1_epi16(screen_width - 16))));
}

// Eight window rows (columns 60..259) from their blocks: a block wholly inside the picture
// whose texels lie within sixteen columns and rows takes one table of the picture's rows and
// byte permutes; a block wholly outside stores 0, any other plain loads.
TWIRL_AVX512 void fetch_blocks_avx512(std::uint8_t* dest, const std::uint8_t* tex, const PixelBlocks& blocks,
                                      const BlockCorners& corners) {
  for (int t = 0; t < tiles_across; ++t, dest += tile) {
    const std::uint16_t* const offset = blocks.offset[t];
    std::uint64_t inside;
    std::memcpy(&inside, blocks.inside[t], 8);
    if (inside == 0) {
      store_tile(dest, _mm512_setzero_si512());
      continue;
    }
    if (inside == ~std::uint64_t{0}) {
      const BlockTable table = block_table(offset, corners);
      if (table.rows != 0) {
        const __m512i corner = _mm512_set1_epi16(static_cast<short>(table.corner));
        // Rows 0..3 of the block in the first vector, 4..7 in the second.
        const __m512i a = _mm512_sub_epi16(_mm512_load_si512(offset), corner);
        const __m512i b = _mm512_sub_epi16(_mm512_load_si512(offset + 32), corner);
        const __m512i at = _mm512_inserti64x4(_mm512_castsi256_si512(block_index(a)), block_index(b), 1);
        const std::uint8_t* const rows = tex + table.corner;
        const __m512i upper = _mm512_permutex2var_epi8(four_rows(rows), at, four_rows(rows + 4 * screen_width));
        if (table.rows == 8) {
          store_tile(dest, upper);
          continue;
        }
        const __m512i lower =
            _mm512_permutex2var_epi8(four_rows(rows + 8 * screen_width), at, four_rows(rows + 12 * screen_width));
        store_tile(dest, _mm512_mask_blend_epi8(_mm512_movepi8_mask(at), upper, lower));
        continue;
      }
    }
    // Across the picture's edge, or spread wider than a table: fetch_row's loads, row by row
    // (every offset outside is 0, a texel like any other), masked by the row's bits.
    for (int i = 0; i < tile; ++i) {
      const std::uint8_t bits = blocks.inside[t][i];
      std::uint64_t v = 0;
      if (bits != 0) {
        for (int k = 0; k < tile; ++k) v |= std::uint64_t{tex[offset[8 * i + k]]} << (8 * k);
        v &= byte_mask(bits);
      }
      std::memcpy(dest + i * screen_width, &v, 8);
    }
  }
}


// The same with eight doubles a vector, sixteen pixels a step: eight rows' offsets and inside
// bits go straight into 8x8 blocks (PixelBlocks), then their texels come from a table of the
// picture's rows by byte permutes where a block's texels allow (fetch_blocks_avx512), else by
// plain loads. (A gather of sixteen measured half as fast as the plain loads here.) The
// aligned form likewise. Handing over blocks rather than rows lets a block's offsets come
// back in two loads and its place against the picture in one word, with its extremes at the
// corners the steps' signs name (block_corners) instead of found among four.
// exact_index for eight values at once, as offsets (index times stride) or outside.
template <bool rounded>
TWIRL_AVX512 inline __m256i exact_offsets_512(__m512i n, const PerPixelView& v, int limit, std::int32_t stride) {
  __mmask8 inside;
  __m256i index;
  if constexpr (rounded) {
    const __m128i shift = _mm_cvtsi32_si128(v.shift);
    const __m512i odd = _mm512_and_si512(_mm512_srl_epi64(n, shift), _mm512_set1_epi64(1));
    const __m512i m =
        _mm512_add_epi64(_mm512_add_epi64(n, _mm512_set1_epi64((std::int64_t{1} << (v.shift - 1)) - 1)), odd);
    const __m512i q = _mm512_sra_epi64(m, shift);
    inside = _mm512_cmpge_epi64_mask(m, _mm512_setzero_si512()) & _mm512_cmplt_epi64_mask(q, _mm512_set1_epi64(limit));
    index = _mm512_cvtepi64_epi32(q);
  } else {
    const __m256 f = _mm256_mul_ps(_mm512_cvtepi64_ps(n), _mm256_set1_ps(v.unit));
    inside = _mm256_cmp_ps_mask(f, _mm256_setzero_ps(), _CMP_GE_OQ) &
             _mm256_cmp_ps_mask(f, _mm256_set1_ps(static_cast<float>(limit)), _CMP_LT_OQ);
    index = _mm256_cvttps_epi32(f);
  }
  return _mm256_mask_mullo_epi32(_mm256_set1_epi32(outside), inside, index, _mm256_set1_epi32(stride));
}

// line_of for eight lines of one step at once: the same halving, every lane in step.
template <bool rounded>
TWIRL_AVX512 inline void lines_of_512(const std::int64_t* start, std::int64_t step, const PerPixelView& v, int limit,
                                      std::int32_t stride, std::int32_t* first, std::int32_t* last,
                                      std::int32_t* turn) {
  const __m512i s = _mm512_loadu_si512(start);
  const __m512i d = _mm512_set1_epi64(step);
  const auto value = [&](__m512i k) TWIRL_AVX512 {
    return exact_offsets_512<rounded>(_mm512_add_epi64(s, _mm512_mullo_epi64(k, d)), v, limit, stride);
  };
  const __m256i f = value(_mm512_setzero_si512());
  const __m256i l = value(_mm512_set1_epi64(199));
  __m512i low = _mm512_setzero_si512(), high = _mm512_set1_epi64(199);
  // 199 positions halve to one in eight steps; a lane already there stays there.
  for (int step_count = 0; step_count < 8; ++step_count) {
    const __m512i mid = _mm512_srli_epi64(_mm512_add_epi64(low, high), 1);
    const __mmask8 takes_first = _mm256_cmpeq_epi32_mask(value(mid), f);
    low = _mm512_mask_mov_epi64(low, takes_first, mid);
    high = _mm512_mask_mov_epi64(high, static_cast<__mmask8>(~takes_first), mid);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(first), f);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(last), l);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(turn),
                      _mm256_maskz_mov_epi32(_mm256_cmpneq_epi32_mask(f, l), _mm512_cvtepi64_epi32(high)));
}

// aligned_lines, eight lines at a time.
template <bool rounded>
TWIRL_AVX512 void aligned_lines_avx512(const PerPixelView& v, AlignedLines& lines) {
  const bool cos_small = std::fabs(v.cosas) <= std::fabs(v.sinas);
  const std::int64_t small = cos_small ? v.cos_u : v.sin_u;
  alignas(64) std::int64_t start[8];
  alignas(64) std::int32_t first[8], last[8], turn[8];
  for (int y0 = 0; y0 < window_rows; y0 += 8) {
    for (int k = 0; k < 8; ++k) {
      const std::int64_t dy = y0 + k - 100;
      start[k] =
          cos_small ? -100 * v.cos_u - dy * v.sin_u + v.centre_x_u : -100 * v.sin_u + dy * v.cos_u + v.centre_y_u;
    }
    if (cos_small) lines_of_512<rounded>(start, small, v, screen_width, 1, first, last, turn);
    else lines_of_512<rounded>(start, small, v, screen_height, screen_width, first, last, turn);
    for (int k = 0; k < 8; ++k) lines.rows[y0 + k] = {first[k], last[k], turn[k]};
  }
  for (int x0 = 0; x0 < window_columns; x0 += 8) {
    for (int k = 0; k < 8; ++k) {
      const std::int64_t dx = x0 + k - 100;
      start[k] = cos_small ? dx * v.sin_u - 100 * v.cos_u + v.centre_y_u : dx * v.cos_u + 100 * v.sin_u + v.centre_x_u;
    }
    if (cos_small)
      lines_of_512<rounded>(start, small, v, screen_height, screen_width, lines.column_first + x0,
                            lines.column_last + x0, lines.column_turn + x0);
    else
      lines_of_512<rounded>(start, -small, v, screen_width, 1, lines.column_first + x0, lines.column_last + x0,
                            lines.column_turn + x0);
  }
}

// Sixteen pixels of row i of blocks t and t + 1: their offsets (0 for the lanes outside)
// and which are inside.
TWIRL_AVX512 inline void put_blocks(PixelBlocks& blocks, int t, int i, __m512i at, __mmask16 inside) {
  const __m256i packed = _mm512_cvtepi32_epi16(_mm512_maskz_mov_epi32(inside, at));
  _mm_store_si128(reinterpret_cast<__m128i*>(blocks.offset[t] + 8 * i), _mm256_castsi256_si128(packed));
  _mm_store_si128(reinterpret_cast<__m128i*>(blocks.offset[t + 1] + 8 * i), _mm256_extracti128_si256(packed, 1));
  blocks.inside[t][i] = static_cast<std::uint8_t>(inside);
  blocks.inside[t + 1][i] = static_cast<std::uint8_t>(inside >> 8);
}

// aligned_row, sixteen pixels a step, into the blocks; the last step's eight columns past
// the window are outside.
TWIRL_AVX512 inline void aligned_blocks(const AlignedLines& lines, int y, PixelBlocks& blocks) {
  const Line row = lines.rows[y];
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i turn = _mm512_set1_epi32(row.turn), first = _mm512_set1_epi32(row.first);
  const __m512i last = _mm512_set1_epi32(row.last), here = _mm512_set1_epi32(y);
  const __m512i end = _mm512_set1_epi32(frame_bytes);
  const auto step = [&](int j, __mmask16 lanes) TWIRL_AVX512 {
    const __m512i x = _mm512_add_epi32(lane, _mm512_set1_epi32(j));
    const __m512i across = _mm512_mask_blend_epi32(_mm512_cmplt_epi32_mask(x, turn), last, first);
    const __m512i column_turn = _mm512_maskz_loadu_epi32(lanes, lines.column_turn + j);
    const __m512i down = _mm512_mask_blend_epi32(_mm512_cmplt_epi32_mask(here, column_turn),
                                                 _mm512_maskz_loadu_epi32(lanes, lines.column_last + j),
                                                 _mm512_maskz_loadu_epi32(lanes, lines.column_first + j));
    const __m512i at = _mm512_add_epi32(across, down);
    put_blocks(blocks, j / 8, y % 8, at, _mm512_mask_cmplt_epi32_mask(lanes, at, end));
  };
  constexpr int whole = window_columns / 16 * 16;
  for (int j = 0; j < whole; j += 16) step(j, 0xFFFF);
  step(whole, static_cast<__mmask16>((1u << (window_columns - whole)) - 1));
}

template <bool rounded>
TWIRL_AVX512 void draw_aligned_avx512(const PerPixelView& v) {
  AlignedLines lines;
  aligned_lines_avx512<rounded>(v, lines);
  PixelBlocks blocks;
  const BlockCorners corners = block_corners(v.cosas, v.sinas);
  for (int y = 0; y < window_rows; ++y) {
    aligned_blocks(lines, y, blocks);
    if (y % 8 == 7) fetch_blocks_avx512(composite + (y - 7) * screen_width + window_left, texture, blocks, corners);
  }
}

// ExactSum's operations (engine_methods.h), eight doubles a vector.
struct Avx512Doubles {
  using D = __m512d;
  TWIRL_AVX512 static D add(D a, D b) { return _mm512_add_pd(a, b); }
  TWIRL_AVX512 static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
  // hi toward zero when lo points the other way (one step down in magnitude), then odd.
  TWIRL_AVX512 static D to_odd(D hi, D lo) {
    const __m512i bits = _mm512_castpd_si512(hi);
    const __m512i one = _mm512_set1_epi64(1);
    const __mmask8 inexact = _mm512_cmp_pd_mask(lo, _mm512_setzero_pd(), _CMP_NEQ_OQ);
    const __mmask8 opposite =
        _mm512_cmplt_epi64_mask(_mm512_xor_si512(bits, _mm512_castpd_si512(lo)), _mm512_setzero_si512());
    const __m512i toward_zero = _mm512_mask_sub_epi64(bits, opposite & inexact, bits, one);
    return _mm512_castsi512_pd(_mm512_mask_or_epi64(toward_zero, inexact, toward_zero, one));
  }
};

using ExactSum = methods::ExactSum<Avx512Doubles>;

// p + q + k; where every value of the view is exact in a double (pairs false), q + k is
// formed once per row by the caller and passed as q with k 0: the sum is exact in any order.
template <bool pairs>
TWIRL_AVX512 inline __m512d sum_512(__m512d p, __m512d q, __m512d k) {
  return pairs ? ExactSum::sum(p, q, k) : _mm512_add_pd(p, q);
}

// MathematicalRotateScale's coordinate: the sum rounded to float.
template <bool pairs>
TWIRL_AVX512 inline __m256 coordinate_512(__m512d p, __m512d q, __m512d k) {
  return _mm512_cvtpd_ps(sum_512<pairs>(p, q, k));
}

// PipelinedFloatingRotateScale's texel index of p + q + k: the
// nearest whole number, ties to even, straight from the double. A value past the 32-bit
// range converts to the smallest integer, which, like any negative one, is no unsigned index
// below 320 or 200.
template <bool pairs>
TWIRL_AVX512 inline __m256i rounded_index_512(__m512d p, __m512d q, __m512d k) {
  return _mm512_cvt_roundpd_epi32(sum_512<pairs>(p, q, k), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

template <bool rounded, bool pairs>
TWIRL_AVX512 void draw_per_pixel_avx512(float cosas, float sinas, float centre_x, float centre_y) {
  // Padded to whole steps of sixteen; the last eight columns are formed and never fetched.
  constexpr int padded = (window_columns + 15) / 16 * 16;
  alignas(64) double x_cos[padded];
  alignas(64) double x_sin[padded];
  column_products(cosas, sinas, x_cos, x_sin, padded);
  const std::uint8_t* const tex = texture;
  const __m512d cx = _mm512_set1_pd(centre_x);
  const __m512d cy = _mm512_set1_pd(centre_y);
  // Eight rows' offsets and inside bits, then their texels by blocks.
  static_assert(padded <= 8 * PixelBlocks::count);
  PixelBlocks blocks;
  const BlockCorners corners = block_corners(cosas, sinas);

  for (int y = 0; y < window_rows; ++y) {
    const double dy = y - 100;
    // Exact, as every sum of the view: with pairs false these carry the centre as well.
    const __m512d minus_y_sin = _mm512_set1_pd(-(dy * static_cast<double>(sinas)) + (pairs ? 0.0 : double{centre_x}));
    const __m512d y_cos = _mm512_set1_pd(dy * static_cast<double>(cosas) + (pairs ? 0.0 : double{centre_y}));
    for (int j = 0; j < padded; j += 16) {
      __m512i X, Y;
      if constexpr (rounded) {
        X = _mm512_inserti64x4(
            _mm512_castsi256_si512(rounded_index_512<pairs>(_mm512_load_pd(x_cos + j), minus_y_sin, cx)),
            rounded_index_512<pairs>(_mm512_load_pd(x_cos + j + 8), minus_y_sin, cx), 1);
        Y = _mm512_inserti64x4(_mm512_castsi256_si512(rounded_index_512<pairs>(_mm512_load_pd(x_sin + j), y_cos, cy)),
                               rounded_index_512<pairs>(_mm512_load_pd(x_sin + j + 8), y_cos, cy), 1);
      } else {
        const __m256 tx_lo = coordinate_512<pairs>(_mm512_load_pd(x_cos + j), minus_y_sin, cx);
        const __m256 tx_hi = coordinate_512<pairs>(_mm512_load_pd(x_cos + j + 8), minus_y_sin, cx);
        const __m256 ty_lo = coordinate_512<pairs>(_mm512_load_pd(x_sin + j), y_cos, cy);
        const __m256 ty_hi = coordinate_512<pairs>(_mm512_load_pd(x_sin + j + 8), y_cos, cy);
        const __m512 tx = _mm512_insertf32x8(_mm512_castps256_ps512(tx_lo), tx_hi, 1);
        const __m512 ty = _mm512_insertf32x8(_mm512_castps256_ps512(ty_lo), ty_hi, 1);
        // As texels_at: inside when 0 <= t < 320 and 0 <= t < 200, then truncated. Rounded
        // down instead, the floats inside keep their index, any below 0 (but -0) falls below
        // it, and a NaN or a value past the 32-bit range converts to the smallest integer:
        // an unsigned test of the index then says inside exactly where the float tests do.
        X = _mm512_cvt_roundps_epi32(tx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        Y = _mm512_cvt_roundps_epi32(ty, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
      }
      const __mmask16 inside = _mm512_cmplt_epu32_mask(X, _mm512_set1_epi32(screen_width)) &
                               _mm512_cmplt_epu32_mask(Y, _mm512_set1_epi32(screen_height));
      const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(Y, _mm512_set1_epi32(screen_width)), X);
      put_blocks(blocks, j / 8, y % 8, at, inside);
    }
    if (y % 8 == 7) fetch_blocks_avx512(composite + (y - 7) * screen_width + window_left, tex, blocks, corners);
  }
}

// The per-pixel kernels as the table takes them, from a view.
template <bool rounded, bool pairs>
void per_pixel_avx512(const PerPixelView& v) {
  draw_per_pixel_avx512<rounded, pairs>(v.cosas, v.sinas, v.centre_x, v.centre_y);
}
