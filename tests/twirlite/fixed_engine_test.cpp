// FixedRotateScale over a picture whose every texel is lit and tells its place:
// the steps of the views worth knowing, the window's 201 columns, the bounds test,
// the rounding stop, and the filters as the program runs them on this window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "frame/fast_paths.h"
#include "frame/filters.h"
#include "frame/frame.h"
#include "twirlite/fixed_engine.h"
#include "twirlite/real48.h"
#include "twirlite/twirlite.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Real48 pi_taken = Real48::from_decimal("3.14159");
// The six-byte reals nearest to pi and pi/2.
const Real48 pi = Real48::from_decimal("3.14159265358979323846");
const Real48 half_pi = pi.times_pow2(-1);

class FixedEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) picture[y * 320 + x] = texel(x, y);
    for (int y = 0; y < 200; ++y) rows[y] = static_cast<std::uint16_t>(y * 320);
    texture = picture.data();
    y320 = rows;
    composite = frame.data();
  }

  // Never 0, so a black pixel can only come from outside the picture, and
  // neighbours in either direction differ.
  static std::uint8_t texel(int x, int y) { return static_cast<std::uint8_t>(1 + (x * 7 + y * 13) % 251); }

  // The window pixel at composite column c, row r must show texel (x, y), or
  // black when that lies outside the picture.
  template <typename Texel>
  void expect_window(Texel texel_for, const char* what) {
    int wrong = 0;
    for (int r = 0; r < 200; ++r)
      for (int c = 60; c <= 260; ++c) {
        const auto [x, y] = texel_for(c, r);
        const std::uint8_t want = (x >= 0 && x < 320 && y >= 0 && y < 200) ? texel(x, y) : 0;
        if (frame[r * 320 + c] != want && ++wrong <= 5)
          ADD_FAILURE() << what << ": column " << c << " row " << r << " is " << int(frame[r * 320 + c]) << ", texel ("
                        << x << ", " << y << ") is " << int(want);
      }
    EXPECT_EQ(wrong, 0) << what;
  }

  Bytes picture = Bytes(64000), frame = Bytes(64000, 0xAA);
  std::uint16_t rows[200];
};

TEST_F(FixedEngine, StepsOfTheViewsWorthKnowing) {
  struct Case {
    const char* what;
    Real48 scale, angle;
    CompactSteps steps;
  };
  const Case cases[] = {
      {"natural size", Real48::from_int(1), Real48(), {0, 65536, 60 * 65536, 0}},
      {"start-up view", Real48::from_decimal("1.05"), pi_taken.times_pow2(-8), {844, 68808, 3520560, -242800}},
      {"half turn", Real48::from_int(1), pi, {0, -65536, 260 * 65536, 200 * 65536}},
      {"quarter turn", Real48::from_int(1), half_pi, {65536, 0, 60 * 65536, 200 * 65536}},
  };
  for (const Case& c : cases) {
    const CompactSteps s = compact_steps(c.scale, c.angle);
    EXPECT_EQ(s.sinas, c.steps.sinas) << c.what;
    EXPECT_EQ(s.cosas, c.steps.cosas) << c.what;
    EXPECT_EQ(s.xc, c.steps.xc) << c.what;
    EXPECT_EQ(s.yc, c.steps.yc) << c.what;
  }
}

TEST_F(FixedEngine, NaturalSizeShowsColumns60To260InPlace) {
  FixedRotateScale(Real48::from_int(1), Real48());
  expect_window([](int c, int r) { return std::pair{c, r}; }, "natural size");
}

TEST_F(FixedEngine, HalfTurnAndQuarterTurnTurnThePictureClockwise) {
  FixedRotateScale(Real48::from_int(1), pi);
  // Row 0 samples row 200, just outside, and is black.
  expect_window([](int c, int r) { return std::pair{320 - c, 200 - r}; }, "half turn");

  FixedRotateScale(Real48::from_int(1), half_pi);
  // The texel above the centre goes to its right: column 60 samples row 200.
  expect_window([](int c, int r) { return std::pair{60 + r, 260 - c}; }, "quarter turn");
  EXPECT_EQ(frame[100 * 320 + 170], texel(160, 90));
}

TEST_F(FixedEngine, EdgesOfThePictureAreExactAtDoubleStep) {
  // Scale 2 at angle 0: column c samples x = 2c - 160 and row r samples y = 2r - 100,
  // so the window meets x = 320 (column 240) and y = 200 (row 150) exactly, and
  // negative coordinates (columns below 80, rows below 50) on the way.
  FixedRotateScale(Real48::from_int(2), Real48());
  expect_window([](int c, int r) { return std::pair{2 * c - 160, 2 * r - 100}; }, "double step");
  EXPECT_EQ(frame[100 * 320 + 239], texel(318, 100));
  EXPECT_EQ(frame[100 * 320 + 240], 0);
  EXPECT_EQ(frame[149 * 320 + 160], texel(160, 198));
  EXPECT_EQ(frame[150 * 320 + 160], 0);
  EXPECT_EQ(frame[100 * 320 + 79], 0);
  EXPECT_EQ(frame[100 * 320 + 80], texel(0, 100));
}

TEST_F(FixedEngine, LeavesColumns0To59And261To319Alone) {
  const Real48 views[][2] = {{Real48::from_decimal("1.05"), pi_taken.times_pow2(-8)},
                             {Real48::from_decimal("-3.7"), Real48::from_decimal("100.25")},
                             {Real48::from_int(30000), Real48::from_decimal("0.3")}};
  for (const auto& view : views) {
    std::fill(frame.begin(), frame.end(), 0xAA);
    FixedRotateScale(view[0], view[1]);
    for (int r = 0; r < 200; ++r) {
      for (int c = 0; c < 60; ++c) ASSERT_EQ(frame[r * 320 + c], 0xAA) << c << "," << r;
      for (int c = 261; c < 320; ++c) ASSERT_EQ(frame[r * 320 + c], 0xAA) << c << "," << r;
    }
  }
}

TEST_F(FixedEngine, StepRoundingOutsideThe32BitRangeStopsWith207) {
  // At angle 0 the step is 65536 * scale: 2^31 - 65536 fits, 2^31 does not.
  EXPECT_EQ(compact_steps(Real48::from_int(32767), Real48()).cosas, 32767 * 65536);
  EXPECT_EXIT(compact_steps(Real48::from_int(32768), Real48()), ::testing::ExitedWithCode(207), "");
  EXPECT_EXIT(compact_steps(Real48::from_int(-40000), half_pi), ::testing::ExitedWithCode(207), "");
}

TEST_F(FixedEngine, OnlyHyperlinearReachesColumn260) {
  // The filter each of twirlite's keys selects, over its window.
  struct Case {
    char key;
    std::uint8_t column_260[7];  // rows 98..104
  };
  const Case cases[] = {
      {'0', {0, 0, 0, 0, 0, 0, 0}}, {'1', {0, 0, 0, 0, 0, 0, 0}}, {'2', {0, 0, 0, 0, 0, 0, 0}},
      {'3', {0, 0, 0, 0, 0, 0, 0}}, {'4', {1, 8, 3, 4, 2, 2, 1}}, {'5', {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::fill(frame.begin(), frame.end(), 0);
    frame[100 * 320 + 259] = 255;
    run_filter(filter_for_key(c.key), true);
    for (int r = 0; r < 200; ++r) {
      const std::uint8_t want = (r >= 98 && r <= 104) ? c.column_260[r - 98] : 0;
      EXPECT_EQ(frame[r * 320 + 260], want) << "key " << c.key << " row " << r;
      EXPECT_EQ(frame[r * 320 + 261], 0) << "key " << c.key << " row " << r;
    }
    // bilinear and trilinear read column 259 but leave it as the engine drew it.
    if (c.key != '4') { EXPECT_EQ(frame[100 * 320 + 259], 255) << c.key; }
  }
}

}  // namespace

// The dispatched engine at every level this processor has and with the portable tiles,
// against the plain stepping over the whole frame: the accuracy report's views, views
// whose 32-bit sums wrap (the plain stepping draws those), and the window's 201st column,
// which the 200-column forms leave to a loop of its own.
TEST_F(FixedEngine, FasterFormsDrawThePlainFormsBytes) {
  struct Forms {
    const char* name;
    SimdLevel level;
    bool portable_tiles;
  };
  const Forms all[] = {{"avx512", SimdLevel::avx512, false},
                       {"avx2", SimdLevel::avx2, false},
                       {"wasm", SimdLevel::wasm, false},
                       {"none", SimdLevel::none, false},
                       {"portable tiles", SimdLevel::none, true}};
  std::vector<std::pair<std::string, std::string>> views;
  for (const char* s : {"0.25", "0.5", "0.75", "1", "1.05", "1.5", "2", "3", "4", "-1.3"})
    for (int k = 0; k < 24; ++k) views.push_back({s, std::to_string(k * 0.2617993877991494 + 0.0123)});
  for (const char* s : {"2000", "-9000", "30000"}) views.push_back({s, "0.7"});
  std::uint32_t seed = 1;
  for (auto& b : picture) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  for (const Forms& f : all) {
    if (!simd_level_within(f.level, processor_simd_level())) {
      std::cout << "skipped " << f.name << ": this processor lacks it\n";
      continue;
    }
    force_simd_level(f.level);
    force_portable_tiles(f.portable_tiles);
    for (const auto& [scale_text, angle_text] : views) {
      const Real48 scale = Real48::from_decimal(scale_text.c_str()), angle = Real48::from_decimal(angle_text.c_str());
      std::fill(frame.begin(), frame.end(), std::uint8_t{0xAA});
      FixedRotateScale(scale, angle);
      const Bytes want = frame;
      std::fill(frame.begin(), frame.end(), std::uint8_t{0x55});
      for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 320; ++c)
          if (c < 60 || c > 260) frame[r * 320 + c] = 0xAA;
      FixedRotateScale_fast(scale, angle);
      const auto first = std::mismatch(want.begin(), want.end(), frame.begin()).first - want.begin();
      EXPECT_EQ(first, 64000) << f.name << ", " << FixedRotateScale_form(scale, angle) << ", scale " << scale_text
                              << ", angle " << angle_text << ": first differing byte " << first;
    }
  }
  restore_simd_level();
  force_portable_tiles(false);
}
