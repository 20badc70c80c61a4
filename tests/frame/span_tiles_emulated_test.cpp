// The span tiles' AVX-512 operations (frame/span_ops_avx512.h) run through SIMDe's portable
// emulation of the same instructions, on any processor: the kernel that AVX-512 machines
// run, from the same source, against the plain stepping over every tile shape and table,
// the picture ending where an unmapped page begins. (The fast-path tests run the real
// instructions where the processor has them.)
#include <gtest/gtest.h>

#if __has_include(<simde/x86/avx512.h>) && (defined(__x86_64__) || defined(__aarch64__))
#define TWIRL_SPAN_EMULATED 1
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#else
#define TWIRL_SPAN_EMULATED 0
#endif

#include <cstdint>
#include <random>
#include <vector>

#include "frame/engine_math.h"
#include "frame/frame.h"
#include "frame_buffers.h"
#define TWIRL_SPAN_TARGET
#include "frame/span_tiles.h"
#include "span_windows.h"

#if TWIRL_SPAN_EMULATED

namespace emulated {

// What this release of SIMDe leaves out, by the instructions' definitions.
inline simde__mmask32 compare_words(simde__m512i a, simde__m512i b, bool greater) {
  std::uint16_t x[32], y[32];
  simde_mm512_storeu_si512(x, a);
  simde_mm512_storeu_si512(y, b);
  simde__mmask32 m = 0;
  for (int k = 0; k < 32; ++k)
    if (greater ? x[k] > y[k] : x[k] < y[k]) m |= simde__mmask32{1} << k;
  return m;
}
#ifndef _mm512_cmpgt_epu16_mask
inline simde__mmask32 _mm512_cmpgt_epu16_mask(simde__m512i a, simde__m512i b) { return compare_words(a, b, true); }
#endif
#ifndef _mm512_cmplt_epu16_mask
inline simde__mmask32 _mm512_cmplt_epu16_mask(simde__m512i a, simde__m512i b) { return compare_words(a, b, false); }
#endif
#ifndef _mm512_kunpackd
inline simde__mmask64 _mm512_kunpackd(simde__mmask64 a, simde__mmask64 b) {
  return (a & 0xFFFFFFFFu) << 32 | (b & 0xFFFFFFFFu);
}
#endif

#define TWIRL_AVX512
#define __mmask32 simde__mmask32
#define __mmask64 simde__mmask64
#include "frame/span_ops_avx512.h"
#undef __mmask32
#undef __mmask64
#undef TWIRL_AVX512

}  // namespace emulated

#endif  // TWIRL_SPAN_EMULATED

namespace {

class SpanTilesEmulated : public FrameBuffers {};

TEST_F(SpanTilesEmulated, AVX512OperationsWriteThePlainSteppingsBytes) {
  if (!TWIRL_SPAN_EMULATED) GTEST_SKIP() << "SIMDe's AVX-512 headers are not installed for this build";
#if TWIRL_SPAN_EMULATED
  std::mt19937 random(28);
  for (auto& b : texture_) b = static_cast<std::uint8_t>(random());
  const PictureAtAPagesEnd at_end(texture_.data());
  ASSERT_NE(at_end.picture(), nullptr);
  texture = at_end.picture();
  const std::vector<SpanWindow> windows = span_windows(random, 6);
  for (const SpanWindow& w : windows) {
    for (auto& b : composite_) b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> want = composite_;
    plain_window(w, window_columns, texture, want.data());
    span_tiles::draw_planned<emulated::Avx512>(w.steps());
    for (int k = 0; k < frame_bytes; ++k)
      ASSERT_EQ(composite_[k], want[k]) << "tiles of " << w.plan.rows << " rows, table " << w.plan.table_width << " x "
                                        << w.plan.table_rows << ", steps " << w.sinas << ", " << w.cosas << ", centre "
                                        << w.xc << ", " << w.yc << ": row " << k / screen_width << ", column "
                                        << k % screen_width;
  }
  texture = texture_.data();
  EXPECT_EQ(span_shapes_of(windows), (std::vector<std::set<int>>{{1, 2, 4, 8}, {16, 32, 64}, {64, 128, 256}}));
#endif
}

}  // namespace
