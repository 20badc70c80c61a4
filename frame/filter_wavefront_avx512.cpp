// bilinear, trilinear and hyperlinear with AVX-512 (BW and VL): the AVX2 wavefront of
// wavefront_avx2.h built for AVX-512, where it has twice the registers, and with the masked
// shift below. A row's first and last steps put the window's border in the lanes before or
// past the row; AVX2 selects it after the step's shift, one instruction more on the chain
// from each step to the next, where the masked shift merges it in the shift itself.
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

using Bands = wavefront::WavefrontBands<Avx512>;

}  // namespace

TWIRL_AVX512 void bilinear_wavefront_avx512() { Bands::bilinear(); }
TWIRL_AVX512 void trilinear_wavefront_avx512() { Bands::trilinear(); }
TWIRL_AVX512 void hyperlinear_wavefront_avx512(int columns) { Bands::hyperlinear(columns); }

#endif  // TWIRL_AVX2_KERNELS
