// The window black, eight pixels at a time with AVX2, built with --cxxflags -mavx2.
#include <twirl/engine.h>

#include <immintrin.h>

void WideRotateScale(float, float) {
  const __m256i black = _mm256_setzero_si256();
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; x += 8)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(composite + y * screen_width + window_left + x),
                       _mm256_castsi256_si128(_mm256_or_si256(black, black)));
}
TWIRL_ENGINE(WideRotateScale)
