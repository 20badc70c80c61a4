#include <gtest/gtest.h>

#include <cmath>

#include "pixtwirl/view.h"

namespace {

float next_up(float f) { return std::nextafter(f, 100.0f); }

struct WrapCase {
  float angle, angle_v, expected;
};

TEST(TurnAngle, WrapComparesTheStoredFloatWithTheSixtyFourBitTurn) {
  const float below = 6.2831850f;  // the largest float under 6.28318530718
  ASSERT_EQ(next_up(below), 6.2831855f);
  const WrapCase cases[] = {
      {below, 0.0f, below},                   // not above the turn: kept
      {6.2831855f, 0.0f, 0.00000017484514f},  // above: one turn off, rounded to float
      {-below, 0.0f, -below},
      {-6.2831855f, 0.0f, -0.00000017484514f},
      {0.012271847f, -0.024543693f, static_cast<float>(0.012271847f + double(-0.024543693f))},
      // A speed beyond a full turn: one correction per pass, so the angle runs away.
      {0.0f, 20.0f, static_cast<float>(20.0 - 2 * 3.14159265359)},
      {0.0f, -20.0f, static_cast<float>(-20.0 + 2 * 3.14159265359)},
  };
  for (const WrapCase& c : cases) {
    EXPECT_EQ(turn_angle(c.angle, c.angle_v), c.expected) << c.angle << " + " << c.angle_v;
  }
}

}  // namespace
