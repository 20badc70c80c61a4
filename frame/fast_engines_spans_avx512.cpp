// The span tiles of fast_engines_spans.cpp with AVX-512 VBMI: a tile's 64 indices are the
// view's constants plus its offset, raised by one or a table row where its 16-bit fraction
// passes each pixel's threshold (two compares of 32 words a coordinate, two masked adds), and
// its 64 texels are one or two byte permutes of its table, loaded a row at a time.
#include <cstdint>

#include "frame/fast_kernels.h"
#include "frame/frame.h"
#include "frame/span_tiles.h"

#if TWIRL_AVX2_KERNELS

namespace {

struct PlanVectors {
  __m512i index, carry_x[2], carry_y[2], step_x[2], step_y[2];
};

TWIRL_AVX512 inline PlanVectors plan_vectors(const SpanPlan& plan) {
  PlanVectors v;
  v.index = _mm512_load_si512(plan.index);
  for (int h = 0; h < 2; ++h) {
    v.carry_x[h] = _mm512_load_si512(plan.carry_x + 32 * h);
    v.carry_y[h] = _mm512_load_si512(plan.carry_y + 32 * h);
    v.step_x[h] = _mm512_load_si512(plan.step_x + 32 * h);
    v.step_y[h] = _mm512_load_si512(plan.step_y + 32 * h);
  }
  return v;
}

// Rows r, r + 1 ... of the table as the 64 bytes of one vector.
template <int table_width>
TWIRL_AVX512 inline __m512i table_vector(const std::uint8_t* row) {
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

template <int table_width, int table_bytes>
TWIRL_AVX512 inline __m512i look_up(const std::uint8_t* corner, __m512i at) {
  constexpr int per_vector = 64 / table_width;  // table rows a vector holds
  const auto part = [&](int k) { return table_vector<table_width>(corner + k * per_vector * screen_width); };
  if constexpr (table_bytes == 64) {
    return _mm512_permutexvar_epi8(at, part(0));
  } else if constexpr (table_bytes == 128) {
    return _mm512_permutex2var_epi8(part(0), at, part(1));
  } else {
    const __m512i upper = _mm512_permutex2var_epi8(part(0), at, part(1));
    const __m512i lower = _mm512_permutex2var_epi8(part(2), at, part(3));
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(at), upper, lower);
  }
}

template <int rows>
TWIRL_AVX512 inline void store_rows(std::uint8_t* dest, __m512i bytes) {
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

template <int rows, int table_width, int table_bytes>
TWIRL_AVX512 void draw_spans(const SpanPlan& plan) {
  const PlanVectors v = plan_vectors(plan);
  const std::uint8_t* const tex = texture;
  const __m512i one = _mm512_set1_epi8(1), row_step = _mm512_set1_epi8(static_cast<char>(table_width));
  const __m512i width = _mm512_set1_epi16(screen_width), height = _mm512_set1_epi16(screen_height);
  for_each_span_tile(plan, [&](std::uint32_t bx, std::uint32_t by, std::uint8_t* dest) TWIRL_AVX512 {
    const SpanTile t = place_span_tile(plan, bx, by);
    if (t.kind == SpanTile::outside) {
      store_rows<rows>(dest, _mm512_setzero_si512());
      return;
    }
    const __m512i fx = _mm512_set1_epi16(static_cast<short>(bx)), fy = _mm512_set1_epi16(static_cast<short>(by));
    const __mmask32 cx0 = _mm512_cmpgt_epu16_mask(fx, v.carry_x[0]), cx1 = _mm512_cmpgt_epu16_mask(fx, v.carry_x[1]);
    const __mmask32 cy0 = _mm512_cmpgt_epu16_mask(fy, v.carry_y[0]), cy1 = _mm512_cmpgt_epu16_mask(fy, v.carry_y[1]);
    const __mmask64 cx = _mm512_kunpackd(cx1, cx0), cy = _mm512_kunpackd(cy1, cy0);
    __m512i at = _mm512_add_epi8(v.index, _mm512_set1_epi8(static_cast<char>(t.offset)));
    at = _mm512_mask_add_epi8(at, cx, at, one);
    at = _mm512_mask_add_epi8(at, cy, at, row_step);
    __m512i texels = look_up<table_width, table_bytes>(tex + t.y0 * screen_width + t.x0, at);
    if (t.kind == SpanTile::edge) {
      // Each pixel's integer parts in sixteen bits, inside or not.
      const __m512i x = _mm512_set1_epi16(static_cast<short>(t.x)), y = _mm512_set1_epi16(static_cast<short>(t.y));
      __mmask32 in[2];
      for (int h = 0; h < 2; ++h) {
        const __mmask32 carry_x = h == 0 ? cx0 : cx1, carry_y = h == 0 ? cy0 : cy1;
        const __m512i px = _mm512_mask_sub_epi16(_mm512_add_epi16(x, v.step_x[h]), carry_x,
                                                 _mm512_add_epi16(x, v.step_x[h]), _mm512_set1_epi16(-1));
        const __m512i py = _mm512_mask_sub_epi16(_mm512_add_epi16(y, v.step_y[h]), carry_y,
                                                 _mm512_add_epi16(y, v.step_y[h]), _mm512_set1_epi16(-1));
        in[h] = _mm512_cmplt_epu16_mask(px, width) & _mm512_cmplt_epu16_mask(py, height);
      }
      texels = _mm512_maskz_mov_epi8(_mm512_kunpackd(in[1], in[0]), texels);
    }
    store_rows<rows>(dest, texels);
  });
}

template <int rows, int table_width>
TWIRL_AVX512 void draw_spans_of_width(const SpanPlan& plan) {
  const int bytes = plan.table_width * plan.table_rows;
  if (bytes == 64) draw_spans<rows, table_width, 64>(plan);
  else if (bytes == 128) draw_spans<rows, table_width, 128>(plan);
  else draw_spans<rows, table_width, 256>(plan);
}

template <int rows>
TWIRL_AVX512 void draw_spans_of_shape(const SpanPlan& plan) {
  if (plan.table_width == 16) draw_spans_of_width<rows, 16>(plan);
  else if (plan.table_width == 32) draw_spans_of_width<rows, 32>(plan);
  else draw_spans_of_width<rows, 64>(plan);
}

}  // namespace

void draw_span_tiles_avx512(const SpanPlan& plan) {
  switch (plan.rows) {
    case 1: draw_spans_of_shape<1>(plan); break;
    case 2: draw_spans_of_shape<2>(plan); break;
    case 4: draw_spans_of_shape<4>(plan); break;
    default: draw_spans_of_shape<8>(plan); break;
  }
}

#endif  // TWIRL_AVX2_KERNELS
