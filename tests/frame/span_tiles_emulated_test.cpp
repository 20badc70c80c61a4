// The AVX-512 forms' code run through SIMDe's portable emulation of the same instructions,
// on any processor: the span tiles' operations (frame/span_ops_avx512.h) against the plain
// stepping over every tile shape and table, and RotateScale's rows (frame/rotate_avx512.h)
// against its plain form, the picture ending where an unmapped page begins. (The fast-path
// tests run the real instructions where the processor has them.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/fast_kernels.h"
#include "frame/frame.h"
#include "frame_buffers.h"
#define TWIRL_METHODS_TARGET
#include "frame/engine_methods.h"
#define TWIRL_SPAN_TARGET
#include "frame/span_tiles.h"
#include "span_windows.h"
// Last: it makes the target attributes empty.
#include "simde_avx512.h"

#if TWIRL_EMULATED_AVX512

namespace emulated {

#include "frame/span_ops_avx512.h"
#include "frame/rotate_avx512.h"

}  // namespace emulated

#endif  // TWIRL_EMULATED_AVX512

namespace {

class SpanTilesEmulated : public FrameBuffers {};

TEST_F(SpanTilesEmulated, AVX512OperationsWriteThePlainSteppingsBytes) {
  if (!TWIRL_EMULATED_AVX512) GTEST_SKIP() << emulation_missing;
#if TWIRL_EMULATED_AVX512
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
  if (!TWIRL_EMULATED_AVX512) GTEST_SKIP() << emulation_missing;
#if TWIRL_EMULATED_AVX512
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
