// RotateScale's AVX-512 form: RotateRows (engine_methods.h) with sixteen rows a step, a
// gather of sixteen texels, and the columns turned into rows by two byte permutes (VBMI); its
// operations in rotate_avx512.h.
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

#define TWIRL_METHODS_TARGET TWIRL_AVX512
#include "frame/engine_methods.h"

namespace {

#include "frame/span_ops_avx512.h"
#include "frame/rotate_avx512.h"

}  // namespace

void draw_rotate_avx512(const FloatSteps& st) { methods::RotateRows<Avx512Rows>::draw(st); }

#endif  // TWIRL_AVX2_KERNELS
