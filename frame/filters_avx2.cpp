// bilinear, trilinear and hyperlinear with AVX2: the wavefront of wavefront_bands.h with
// AVX2's operations of wavefront_avx2.h. The AVX-512 form, the same wavefront with a masked
// shift at the rows' ends, is in filters_avx512.cpp: the functions of the header take
// their instruction set from the file that includes it.
#include "frame/filter_wavefront.h"

#if TWIRL_AVX2_KERNELS

#define TWIRL_WAVEFRONT_TARGET TWIRL_AVX2
#include "frame/wavefront_avx2.h"
#include "frame/wavefront_bands.h"

namespace {

using Bands = wavefront::WavefrontBands<wavefront::Avx2>;

}  // namespace

TWIRL_AVX2 void bilinear_wavefront_avx2() { Bands::bilinear(); }
TWIRL_AVX2 void trilinear_wavefront_avx2() { Bands::trilinear(); }
TWIRL_AVX2 void hyperlinear_wavefront_avx2(int columns) { Bands::hyperlinear(columns); }

#endif  // TWIRL_AVX2_KERNELS
