// RotateScale's AVX-512 form (frame/rotate_avx512.h): sixteen rows a step, a gather of
// sixteen texels, and the columns turned into rows by two byte permutes (VBMI).
#include <cstdint>

#include "frame/engine_math.h"
#include "frame/fast_kernels.h"
#include "frame/frame.h"

#if TWIRL_AVX2_KERNELS

// GCC 12's AVX-512 intrinsics leave the unused parts of some results undefined on purpose,
// and its warning takes that for a fault once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

#include "frame/span_ops_avx512.h"
#include "frame/rotate_avx512.h"

}  // namespace

void draw_rotate_avx512(const FloatSteps& st) {
  alignas(64) float start_x[window_rows];
  alignas(64) float start_y[window_rows];
  float_row_starts(st, start_x, start_y);
  rotate_rows_avx512(st, start_x, start_y, texture, composite);
}

#endif  // TWIRL_AVX2_KERNELS
