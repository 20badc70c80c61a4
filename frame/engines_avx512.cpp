// The engines' AVX-512 forms (F, BW, VL, DQ and VBMI), and the table of the level avx512
// (kernels.h), which keeps the AVX2 forms where AVX-512 has none of its own (the 16.16
// views whose tiles do not fit). RotateScale's is in engines_float_avx512.cpp.
//
// - The 16.16 engines by span tiles (fast_engines_spans_avx512.cpp, the method in
//   fast_engines_spans.cpp): a tile's table of the picture's rows looked up by byte
//   permutes, 64 pixels at once.
// - The per-pixel engines with eight doubles a vector, sixteen pixels a step: eight rows'
//   offsets and inside bits go straight into 8x8 blocks (PixelBlocks), then their texels
//   come from a table of the picture's rows by byte permutes where a block's texels allow,
//   else by plain loads; the aligned form's lines eight at a time. Their source is
//   per_pixel_avx512.h, which the tests also build over an emulation of the instructions.
#include "frame/kernels.h"

#if TWIRL_AVX2_KERNELS

#include <cmath>
#include <cstdint>
#include <cstring>

#define TWIRL_METHODS_TARGET TWIRL_AVX512
#include "frame/engine_math.h"
#include "frame/engine_methods.h"
#include "frame/filter_wavefront.h"
#include "frame/frame.h"
#include "frame/per_pixel.h"
#include "frame/tiles.h"

// GCC 12's AVX-512 intrinsics leave the unused parts of some results undefined on purpose,
// and its warning takes that for a fault once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

#include "frame/per_pixel_avx512.h"

}  // namespace

constinit const FrameKernels avx512_kernels = {
    SimdLevel::avx512,
    {draw_span_tiles_avx512, "avx512 tiles"},
    {draw_fixed_avx2, "avx2"},
    {nullptr, nullptr},
    {draw_rotate_avx512, "avx512"},
    {per_pixel_avx512<false, false>, per_pixel_avx512<true, false>, "avx512"},
    {draw_aligned_avx512<false>, draw_aligned_avx512<true>, "avx512 aligned"},
    {per_pixel_avx512<false, true>, per_pixel_avx512<true, true>, "avx512 pairs"},
    {bilinear_wavefront_avx512, "avx512"},
    {trilinear_wavefront_avx512, "avx512"},
    {hyperlinear_wavefront_avx512, 32, "avx512"},
};

#endif  // TWIRL_AVX2_KERNELS
