// The span tiles of fast_engines_spans.cpp with AVX-512 VBMI: a tile's 64 indices come from
// two compares of 32 words for each coordinate and two masked byte adds, its texels from one
// or two byte permutes of its table, loaded a row at a time (one load for a 64-byte row).
#include <cstdint>

#include "frame/fast_kernels.h"
#include "frame/frame.h"

#if TWIRL_AVX2_KERNELS

// GCC 12's AVX-512 intrinsics leave the unused parts of some results undefined on purpose,
// and its warning takes that for a fault once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#define TWIRL_SPAN_TARGET TWIRL_AVX512
#include "frame/span_tiles.h"

namespace {

#include "frame/span_ops_avx512.h"

}  // namespace

void draw_span_tiles_avx512(const FixedSteps& st) { span_tiles::draw_planned<Avx512>(st); }

#endif  // TWIRL_AVX2_KERNELS
