// FixedRotateScale across views far outside what the keys reach in a session:
// scales from zero to the largest six-byte real, huge angles. Each view either
// draws its whole window and nothing else, reading only inside the picture, or
// (where a step no longer fits 32 bits) takes the run-time error stop.
// Under the sanitizers this is also the proof that no step, wrap or read is
// undefined or out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/frame.h"
#include "twirlite/fixed_engine.h"
#include "twirlite/real48.h"

namespace {

// The largest six-byte real, about 1.7e38: 3.4e38 itself is beyond the type.
const Real48 largest = Real48::from_bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});

Real48 real(const char* text) { return Real48::from_decimal(text); }

class FixedEngineExtremes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Texels below the sentinel, the centre one unlike all others; every buffer
    // exactly its size on the heap, so a stray read or write is a sanitizer report.
    for (int y = 0; y < screen_height; ++y)
      for (int x = 0; x < screen_width; ++x)
        picture_[y * screen_width + x] = static_cast<std::uint8_t>(1 + (x * 7 + y * 3) % 127);
    picture_[100 * screen_width + 160] = centre_value;
    for (int y = 0; y < screen_height; ++y) rows_[y] = static_cast<std::uint16_t>(y * screen_width);
    texture = picture_.data();
    composite = frame_.data();
    y320 = rows_.data();
  }

  static constexpr std::uint8_t sentinel = 0xA5;
  static constexpr std::uint8_t centre_value = 0xC8;
  std::vector<std::uint8_t> picture_ = std::vector<std::uint8_t>(frame_bytes);
  std::vector<std::uint8_t> frame_ = std::vector<std::uint8_t>(frame_bytes);
  std::vector<std::uint16_t> rows_ = std::vector<std::uint16_t>(screen_height);
};

const Real48 angles[] = {Real48(),
                         real("1e30"),
                         real("-1e30"),
                         real("1.5707963267949"),
                         real("0.78539816339745"),
                         real("-3.14159265358979"),
                         real("100.25"),
                         Real48::from_int(-7).times_pow2(-8)};

TEST_F(FixedEngineExtremes, ViewsWithStepsIn32BitsDrawTheWholeWindowAndNothingElse) {
  const Real48 scales[] = {Real48(),     real("1e-30"), real("-1e-30"), real("0.001"), real("-0.001"),  real("230"),
                           real("-230"), real("231"),   real("-231"),   real("32767"), real("-32767.5")};
  for (const Real48& scale : scales)
    for (const Real48& angle : angles) {
      const std::string view = std::string(scale.text().data(), 17) + " at " + std::string(angle.text().data(), 17);
      std::fill(frame_.begin(), frame_.end(), sentinel);
      FixedRotateScale(scale, angle);
      int outside_changed = 0, unwritten = 0;
      for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
          const bool in_window = x >= lite_window_left && x < lite_window_left + lite_window_columns;
          const std::uint8_t v = frame_[y * screen_width + x];
          if (!in_window && v != sentinel) ++outside_changed;
          if (in_window && v == sentinel) ++unwritten;
        }
      EXPECT_EQ(outside_changed, 0) << view;
      EXPECT_EQ(unwritten, 0) << view;
      // Column 160 of row 100 is texel (160, 100) for every view: the wrapped
      // 32-bit sums come back to it exactly.
      EXPECT_EQ(frame_[100 * screen_width + 160], centre_value) << view;
    }
}

TEST_F(FixedEngineExtremes, ViewsWhoseStepsLeave32BitsStop) {
  // A step that rounds outside 32 bits stops with 207. Near the top of the real's
  // range the product itself overflows first: the six-byte arithmetic's own 205.
  struct Case {
    Real48 scale;
    int code;
  };
  const Case cases[] = {{real("1e6"), 207}, {real("-1e6"), 207}, {largest, 205}, {-largest, 205}};
  // Half the angles of the table: each stop is a process of its own.
  for (const Case& c : cases)
    for (const Real48& angle : {angles[0], angles[1], angles[4], angles[7]})
      EXPECT_EXIT(FixedRotateScale(c.scale, angle), ::testing::ExitedWithCode(c.code), "")
          << std::string(c.scale.text().data(), 17) << " at " << std::string(angle.text().data(), 17);
}

}  // namespace
