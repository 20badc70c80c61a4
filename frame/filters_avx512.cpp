// bilinear, trilinear and hyperlinear with AVX-512 (BW and VL): the AVX2 wavefront of
// wavefront_avx2.h built for AVX-512, where it has twice the registers, and with the masked
// shift below. A row's first and last steps put the window's border in the lanes before or
// past the row; AVX2 selects it after the step's shift, one instruction more on the chain
// from each step to the next, where the masked shift merges it in the shift itself.
//
// Each step waits for the one before (an alignment, an add and a shift), and here each of
// those takes two cycles: bilinear and trilinear run 32 rows a band in two registers, two
// chains side by side, so the band's steps do twice the rows in the same wait.
//
// The operations and bands are in wavefront_avx512.h, which the tests also build over an
// emulation of the instructions.
#include "frame/filter_wavefront.h"

#if TWIRL_AVX2_KERNELS

#define TWIRL_WAVEFRONT_TARGET TWIRL_AVX512
#include "frame/wavefront_avx2.h"
#include "frame/wavefront_bands.h"

namespace {

#include "frame/wavefront_avx512.h"

}  // namespace

TWIRL_AVX512 void bilinear_wavefront_avx512() { bilinear_avx512(); }
TWIRL_AVX512 void trilinear_wavefront_avx512() { trilinear_avx512(); }
TWIRL_AVX512 void hyperlinear_wavefront_avx512(int columns) { hyperlinear_avx512(columns); }

#endif  // TWIRL_AVX2_KERNELS
