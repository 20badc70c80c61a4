// The one rule for a number in a setting or an option: digits only, up to a bound.
#include <gtest/gtest.h>

#include "text/whole_number.h"

namespace {

TEST(WholeNumber, TakesDigitsOnlyUpToTheBound) {
  const struct {
    const char* text;
    unsigned long long max;
    bool taken;
    unsigned long long value;
  } cases[] = {
      {"0", 255, true, 0},
      {"255", 255, true, 255},
      {"007", 255, true, 7},
      {"256", 255, false, 0},
      {"18446744073709551615", ~0ull, true, ~0ull},
      {"18446744073709551616", ~0ull, false, 0},
      // Spaces on either side, a sign, anything after: refused alike.
      {" 3", 255, false, 0},
      {"3 ", 255, false, 0},
      {"\t3", 255, false, 0},
      {"+3", 255, false, 0},
      {"-0", 255, false, 0},
      {"3x", 255, false, 0},
      {"0x10", 255, false, 0},
      {"", 255, false, 0},
  };
  for (const auto& c : cases) {
    unsigned long long out = 12345;
    EXPECT_EQ(text::whole_number(c.text, c.max, out), c.taken) << "'" << c.text << "'";
    EXPECT_EQ(out, c.taken ? c.value : 12345) << "'" << c.text << "'";
  }
  unsigned long long out = 0;
  EXPECT_FALSE(text::whole_number(nullptr, 255, out));
}

}  // namespace
