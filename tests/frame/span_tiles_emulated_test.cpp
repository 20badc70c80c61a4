// The AVX-512 forms' code run through SIMDe's portable emulation of the same instructions,
// on any processor: the span tiles' operations (frame/span_ops_avx512.h) against the plain
// stepping over every tile shape and table, and RotateScale's rows (frame/rotate_avx512.h)
// against its plain form, the picture ending where an unmapped page begins. (The fast-path
// tests run the real instructions where the processor has them.)
#include <gtest/gtest.h>

// Before the emulation: the real intrinsics' header, which it then stands in for, and the
// methods the emulated operations are run by.
#include "frame/fast_kernels.h"
#define TWIRL_METHODS_TARGET
#include "frame/engine_methods.h"

#if __has_include(<simde/x86/avx512.h>) && (defined(__x86_64__) || defined(__aarch64__))
#define TWIRL_SPAN_EMULATED 1
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#else
#define TWIRL_SPAN_EMULATED 0
#endif

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/frame.h"
#include "frame_buffers.h"
#define TWIRL_SPAN_TARGET
#include "frame/span_tiles.h"
#include "span_windows.h"

#if TWIRL_SPAN_EMULATED

namespace emulated {

// What this release of SIMDe leaves out, by the instructions' definitions, in place of any
// macro of the same name (GCC's own header makes some of them macros when not optimising).
inline simde__mmask32 compare_words(simde__m512i a, simde__m512i b, bool greater) {
  std::uint16_t x[32], y[32];
  simde_mm512_storeu_si512(x, a);
  simde_mm512_storeu_si512(y, b);
  simde__mmask32 m = 0;
  for (int k = 0; k < 32; ++k)
    if (greater ? x[k] > y[k] : x[k] < y[k]) m |= simde__mmask32{1} << k;
  return m;
}
#undef _mm512_cmpgt_epu16_mask
inline simde__mmask32 _mm512_cmpgt_epu16_mask(simde__m512i a, simde__m512i b) { return compare_words(a, b, true); }
#undef _mm512_cmplt_epu16_mask
inline simde__mmask32 _mm512_cmplt_epu16_mask(simde__m512i a, simde__m512i b) { return compare_words(a, b, false); }
#undef _mm512_cmplt_epu32_mask
inline simde__mmask16 _mm512_cmplt_epu32_mask(simde__m512i a, simde__m512i b) {
  std::uint32_t x[16], y[16];
  simde_mm512_storeu_si512(x, a);
  simde_mm512_storeu_si512(y, b);
  simde__mmask16 m = 0;
  for (int k = 0; k < 16; ++k)
    if (x[k] < y[k]) m = static_cast<simde__mmask16>(m | 1u << k);
  return m;
}
#undef _mm512_cvttps_epi32
inline simde__m512i _mm512_cvttps_epi32(simde__m512 a) {
  float x[16];
  std::int32_t r[16];
  simde_mm512_storeu_ps(x, a);
  // Out of range and NaN give the integer indefinite, 0x80000000.
  for (int k = 0; k < 16; ++k)
    r[k] = x[k] > -2147483904.0f && x[k] < 2147483648.0f ? static_cast<std::int32_t>(x[k]) : INT32_MIN;
  return simde_mm512_loadu_si512(r);
}
#undef _mm512_cvtepi32_epi8
inline simde__m128i _mm512_cvtepi32_epi8(simde__m512i a) {
  std::uint32_t x[16];
  std::uint8_t r[16];
  simde_mm512_storeu_si512(x, a);
  for (int k = 0; k < 16; ++k) r[k] = static_cast<std::uint8_t>(x[k]);
  return simde_mm_loadu_si128(r);
}
#undef _mm512_mask_i32gather_epi32
inline simde__m512i _mm512_mask_i32gather_epi32(simde__m512i source, simde__mmask16 k, simde__m512i index,
                                                const void* base, int scale) {
  std::int32_t s[16], at[16];
  simde_mm512_storeu_si512(s, source);
  simde_mm512_storeu_si512(at, index);
  // Only the lanes the mask sets load anything.
  for (int lane = 0; lane < 16; ++lane)
    if (k >> lane & 1)
      std::memcpy(s + lane, static_cast<const std::uint8_t*>(base) + std::int64_t{at[lane]} * scale, 4);
  return simde_mm512_loadu_si512(s);
}
#undef _mm512_kunpackd
inline simde__mmask64 _mm512_kunpackd(simde__mmask64 a, simde__mmask64 b) {
  return (a & 0xFFFFFFFFu) << 32 | (b & 0xFFFFFFFFu);
}

#undef TWIRL_AVX512
#define TWIRL_AVX512
#define __mmask16 simde__mmask16
#define __mmask32 simde__mmask32
#define __mmask64 simde__mmask64
#include "frame/span_ops_avx512.h"
#include "frame/rotate_avx512.h"
#undef __mmask16
#undef __mmask32
#undef __mmask64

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
  EXPECT_EQ(span_shapes_of(windows), (std::vector<std::set<int>>{{1, 2, 4, 8}, {0, 16, 32, 64}, {0, 64, 128, 256}}));
#endif
}

// RotateScale over the accuracy report's views, views beside the quarter turns, scales from
// tiny to past the float coordinates' range, and NaN and infinite steps, the picture ending
// at an unmapped page so that the gathers' four-byte loads at its last texels fault if they
// reach past it.
TEST_F(SpanTilesEmulated, RotateScalesAVX512RowsWriteThePlainFormsBytes) {
  if (!TWIRL_SPAN_EMULATED) GTEST_SKIP() << "SIMDe's AVX-512 headers are not installed for this build";
#if TWIRL_SPAN_EMULATED
  std::mt19937 random(281);
  for (auto& b : texture_) b = static_cast<std::uint8_t>(random());
  const PictureAtAPagesEnd at_end(texture_.data());
  ASSERT_NE(at_end.picture(), nullptr);
  texture = at_end.picture();
  std::vector<std::pair<float, float>> views;
  for (const float scale : {0.25f, 0.5f, 1.0f, 1.05f, 1.5f, 2.0f, 3.0f, 4.0f})
    for (int k = 0; k < 24; ++k) views.push_back({scale, static_cast<float>(k * 0.2617993877991494 + 0.0123)});
  for (const float scale : {1e-30f, 0.001f, -1.0f, 1.6f, 1e6f, 3e38f})
    for (const float angle : {0.0f, 1.5707964f, 1.5707963f, 3.1415927f, -2.0f}) views.push_back({scale, angle});
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  views.insert(views.end(), {{inf, 0.3f}, {nan, 0.3f}, {1.0f, nan}, {1.0f, inf}});
  for (const auto& [scale, angle] : views) {
    for (auto& b : composite_) b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> start = composite_;
    RotateScale(scale, angle);
    const std::vector<std::uint8_t> want = composite_;
    composite_ = start;
    methods::RotateRows<emulated::Avx512Rows>::draw(rotate_steps(scale, angle));
    for (int k = 0; k < frame_bytes; ++k)
      ASSERT_EQ(composite_[k], want[k]) << "scale " << scale << ", angle " << angle << ": row " << k / screen_width
                                        << ", column " << k % screen_width;
  }
  texture = texture_.data();
#endif
}

}  // namespace
