#include "twirlite/real48.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "twirlite/runtime_error.h"

// Stands in for the run-time error stop while twirlite_lib has none of its own; a
// real one takes precedence. Either ends the process with the error number, which
// is all the death tests below look at.
__attribute__((weak)) void runtime_error_stop(int number) { std::_Exit(number); }

namespace {

using Bytes = Real48::Bytes;

// Every expected stored form below was worked out apart from this code, with exact
// rational arithmetic (and a 300-bit sine and cosine for the trigonometry).

Real48 dec(const char* text) { return Real48::from_decimal(text); }
Real48 raw(const Bytes& b) { return Real48::from_bytes(b); }
std::string text_of(const Real48& r) {
  const auto t = r.text();
  return std::string(t.data(), t.size());
}

const Bytes one{0x81, 0, 0, 0, 0, 0};
const Bytes one_plus_ulp{0x81, 0x01, 0, 0, 0, 0};         // 1 + 2^-39
const Bytes one_plus_3ulp{0x81, 0x03, 0, 0, 0, 0};        // 1 + 3*2^-39
const Bytes half_ulp{0x59, 0, 0, 0, 0, 0};                // 2^-40
const Bytes one_and_half{0x81, 0, 0, 0, 0, 0x40};         // 1.5
const Bytes largest{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};  // (2 - 2^-39) * 2^126
const Bytes smallest{0x01, 0, 0, 0, 0, 0};                // 2^-128

TEST(Real48Constants, ProgramConstantsAreTheNearestReals) {
  const Real48 pi_ish = dec("3.14159");
  struct Case {
    const char* name;
    Real48 value;
    Bytes stored;
  } cases[] = {
      {"3.14159", pi_ish, {0x82, 0xDC, 0x80, 0xCF, 0x0F, 0x49}},
      {"3.14159/256", pi_ish.times_pow2(-8), {0x7A, 0xDC, 0x80, 0xCF, 0x0F, 0x49}},
      {"-3.14159/128", dec("-3.14159").times_pow2(-7), {0x7B, 0xDC, 0x80, 0xCF, 0x0F, 0xC9}},
      {"3.14159/128", pi_ish.times_pow2(-7), {0x7B, 0xDC, 0x80, 0xCF, 0x0F, 0x49}},
      {"1.05", dec("1.05"), {0x81, 0x66, 0x66, 0x66, 0x66, 0x06}},
      {"0.05", dec("0.05"), {0x7C, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
      {"0.5", dec("0.5"), {0x80, 0, 0, 0, 0, 0}},
      {"65536.0", Real48::from_int(65536), {0x91, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.bytes(), c.stored) << c.name;
}

TEST(Real48Decimal, ExactValueRoundedToNearestTiesToEven) {
  struct Case {
    const char* text;
    Bytes stored;
  } cases[] = {
      // 1 + 2^-40 exactly: halfway, the even neighbour is 1.
      {"1.0000000000009094947017729282379150390625", one},
      // A digit further on it is no longer a tie.
      {"1.00000000000090949470177292823791503906251", one_plus_ulp},
      // 1 + 3*2^-40: halfway between odd 1+2^-39 and even 1+2^-38.
      {"1.0000000000027284841053187847137451171875", {0x81, 0x02, 0, 0, 0, 0}},
      {"-123456.789", {0x91, 0xF4, 0xFD, 0x64, 0x20, 0xF1}},
      {"2.5e-3", {0x78, 0x71, 0x3D, 0x0A, 0xD7, 0x23}},
      {"0.0025", {0x78, 0x71, 0x3D, 0x0A, 0xD7, 0x23}},
      {"1E-38", {0x02, 0x54, 0xED, 0xDC, 0xC7, 0x59}},
      {"1e38", {0xFF, 0xB5, 0x50, 0x99, 0x76, 0x16}},
      {"+.5", {0x80, 0, 0, 0, 0, 0}},
      {"5.", {0x83, 0, 0, 0, 0, 0x20}},
      {"3.14159265358979323846", {0x82, 0x21, 0xA2, 0xDA, 0x0F, 0x49}},
      {"-0", {}},
      {"1e-50", {}},  // below the smallest exponent
  };
  for (const auto& c : cases) EXPECT_EQ(dec(c.text).bytes(), c.stored) << c.text;
}

TEST(Real48Decimal, MalformedOrOutOfRangeTextsAreRefused) {
  for (const char* text : {"", "-", ".", "e5", "1.2.3", "1e", "1e+", "0x10", " 1", "1 ", "1,5", "2e38",
                           "1234567890123456789012345678901234567890123456789012345678901"}) {
    EXPECT_FALSE(Real48::parse_decimal(text).has_value()) << '"' << text << '"';
  }
  EXPECT_THROW(Real48::from_decimal("pi"), std::invalid_argument);
}

TEST(Real48Text, SeventeenCharacterForm) {
  struct Case {
    Real48 value;
    const char* text;
  } cases[] = {
      {Real48{}, " 0.0000000000E+00"},
      {dec("1.05"), " 1.0500000000E+00"},
      // Stored as 0.0122718359374971...: the twelfth digit is 4.
      {dec("3.14159").times_pow2(-8), " 1.2271835937E-02"},
      {dec("-3.14159").times_pow2(-7), "-2.4543671875E-02"},
      {dec("-123456.789"), "-1.2345678900E+05"},
      {Real48::from_int(65536), " 6.5536000000E+04"},
      // Stored as 9.99999999998545 and 9.99999999999918e37: the rounding carries
      // into the exponent.
      {dec("9.99999999999"), " 1.0000000000E+01"},
      {dec("1e38"), " 1.0000000000E+38"},
      // The stored digits count, not the typed ones: 1.00000000005 is stored as
      // 1.0000000000491..., 1.000000000051 as 1.0000000000509...
      {dec("1.00000000005"), " 1.0000000000E+00"},
      {dec("1.000000000051"), " 1.0000000001E+00"},
      {raw(smallest), " 2.9387358771E-39"},
      {raw(largest), " 1.7014118346E+38"},
      {-raw(largest), "-1.7014118346E+38"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.value), c.text) << c.text;
}

TEST(Real48Arithmetic, SumsAreRoundedToNearestTiesToEven) {
  const Real48 ulp = raw(half_ulp).times_pow2(1);
  struct Case {
    const char* name;
    Real48 result;
    Bytes stored;
  } cases[] = {
      {"1 + 2^-40 (tie, down to even)", raw(one) + raw(half_ulp), one},
      {"(1 + 2^-39) + 2^-40 (tie, up to even)", raw(one_plus_ulp) + raw(half_ulp), {0x81, 0x02, 0, 0, 0, 0}},
      {"1 - 2^-41 (tie, up to even)", raw(one) - raw(half_ulp).times_pow2(-1), one},
      // Just beyond the tie below 1, so down to 1 - 2^-40.
      {"1 - 2^-41(1 + 2^-39)", raw(one) - raw(one_plus_ulp).times_pow2(-41), {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"1 + 2^-100", raw(one) + raw(one).times_pow2(-100), one},
      {"1 - 2^-100", raw(one) - raw(one).times_pow2(-100), one},
      {"(1 + 2^-39) - 1 (cancellation, exact)", raw(one_plus_ulp) - raw(one), ulp.bytes()},
      {"-1 + (1 + 2^-39)", -raw(one) + raw(one_plus_ulp), ulp.bytes()},
      {"1 - (1 + 2^-39)", raw(one) - raw(one_plus_ulp), (-ulp).bytes()},
      {"1.05 - 1.05", dec("1.05") - dec("1.05"), Bytes{}},
      {"0 + 1.05", Real48{} + dec("1.05"), dec("1.05").bytes()},
      {"1.05 - 0", dec("1.05") - Real48{}, dec("1.05").bytes()},
      {"0 - 1.05", Real48{} - dec("1.05"), dec("-1.05").bytes()},
      {"largest - largest", raw(largest) - raw(largest), Bytes{}},
      {"smallest + smallest", raw(smallest) + raw(smallest), {0x02, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result.bytes(), c.stored) << c.name;
}

TEST(Real48Arithmetic, RepeatedZoomStepKeepsItsRoundingErrors) {
  // 20 presses of = from the start-up scale, each sum rounded: not the real
  // nearest 2.05, though the readout cannot tell.
  Real48 scale = dec("1.05");
  for (int i = 0; i < 20; ++i) scale = scale + dec("0.05");
  EXPECT_EQ(scale.bytes(), (Bytes{0x82, 0x2F, 0x33, 0x33, 0x33, 0x03}));
  EXPECT_EQ(dec("2.05").bytes(), (Bytes{0x82, 0x33, 0x33, 0x33, 0x33, 0x03}));
  EXPECT_EQ(text_of(scale), " 2.0500000000E+00");

  // Zoomed down through zero: the sign shows, and 0.05 - 0.05 is a true zero.
  Real48 small = dec("0.05");
  small = small - dec("0.05");
  EXPECT_EQ(small.bytes(), Bytes{});
  small = small - dec("0.05");
  EXPECT_EQ(text_of(small), "-5.0000000000E-02");
}

TEST(Real48Arithmetic, ProductsAreRoundedToNearestTiesToEven) {
  struct Case {
    const char* name;
    Real48 result;
    Bytes stored;
  } cases[] = {
      {"1.05 * 1.05", dec("1.05") * dec("1.05"), {0x81, 0xEB, 0x51, 0xB8, 0x1E, 0x0D}},
      {"3.14159 * 3.14159", dec("3.14159") * dec("3.14159"), {0x84, 0x53, 0xD2, 0xD4, 0xE9, 0x1D}},
      // 1.5 + 1.5*2^-39: halfway, up to the even significand.
      {"(1 + 2^-39) * 1.5", raw(one_plus_ulp) * raw(one_and_half), {0x81, 0x02, 0, 0, 0, 0x40}},
      // 1.5 + 4.5*2^-39: halfway, down to the even significand.
      {"(1 + 3*2^-39) * 1.5", raw(one_plus_3ulp) * raw(one_and_half), {0x81, 0x04, 0, 0, 0, 0x40}},
      {"-1.05 * 0.5", dec("-1.05") * dec("0.5"), dec("-0.525").bytes()},
      {"-1.05 * -1", dec("-1.05") * Real48::from_int(-1), dec("1.05").bytes()},
      {"1.05 * 0", dec("1.05") * Real48{}, Bytes{}},
      {"0 * -1.05", Real48{} * dec("-1.05"), Bytes{}},
      {"smallest * 0.5 (underflow)", raw(smallest) * dec("0.5"), Bytes{}},
      {"largest * 0.5", raw(largest) * dec("0.5"), {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result.bytes(), c.stored) << c.name;
}

TEST(Real48Arithmetic, NegationAndScalingByPowersOfTwo) {
  EXPECT_EQ((-dec("1.05")).bytes(), dec("-1.05").bytes());
  EXPECT_EQ((-(-dec("1.05"))).bytes(), dec("1.05").bytes());
  EXPECT_EQ((-Real48{}).bytes(), Bytes{});
  EXPECT_TRUE((-dec("1.05")).is_negative());
  EXPECT_FALSE((-Real48{}).is_negative());
  // An exponent byte of 0 is zero whatever the sign and fraction say.
  const Real48 odd_zero = raw({0x00, 0x12, 0x34, 0x56, 0x78, 0x9A});
  EXPECT_TRUE(odd_zero.is_zero());
  EXPECT_EQ(odd_zero, Real48{});
  EXPECT_EQ(text_of(odd_zero), " 0.0000000000E+00");

  EXPECT_EQ(raw(one).times_pow2(126).times_pow2(-254).bytes(), smallest);
  EXPECT_EQ(raw(smallest).times_pow2(-1).bytes(), Bytes{});
  EXPECT_EQ(Real48::from_int(-2147483647 - 1).bytes(), (Bytes{0xA0, 0, 0, 0, 0, 0x80}));
  EXPECT_EQ(Real48::from_int(0).bytes(), Bytes{});
}

TEST(Real48ArithmeticDeathTest, ExponentOverflowIsError205) {
  EXPECT_EXIT(raw(largest) + raw(largest), testing::ExitedWithCode(205), "");
  EXPECT_EXIT(raw(largest) * dec("2"), testing::ExitedWithCode(205), "");
  EXPECT_EXIT(raw(one).times_pow2(127), testing::ExitedWithCode(205), "");
  // Rounding up from just below the top of the range overflows as well.
  EXPECT_EXIT(raw(largest) + raw(largest).times_pow2(-40), testing::ExitedWithCode(205), "");
}

TEST(Real48Extended, ConversionsRoundOnceAndReadBackExactly) {
  const Extended unit(1);
  EXPECT_EQ(Real48::from_extended(unit + Extended::pow2(-40)).bytes(), one);
  EXPECT_EQ(Real48::from_extended(unit + Extended::pow2(-40) + Extended::pow2(-63)).bytes(), one_plus_ulp);
  EXPECT_EQ(Real48::from_extended(Extended(-1.5f)).bytes(), (-raw(one_and_half)).bytes());
  EXPECT_EQ(Real48::from_extended(Extended::pow2(-129)).bytes(), Bytes{});
  EXPECT_EQ(Real48::from_extended(Extended{}).bytes(), Bytes{});
  for (const Bytes& b : {one_plus_3ulp, largest, smallest, dec("-123456.789").bytes()})
    EXPECT_EQ(Real48::from_extended(raw(b).to_extended()).bytes(), b);
  EXPECT_TRUE(dec("1.05").to_extended() == Extended(std::int64_t{577243604582}) * Extended::pow2(-39));
}

TEST(Real48Round, NearestIntegerHalvesAwayFromZero) {
  struct Case {
    Real48 value;
    bool fits;
    std::int32_t result;
  } cases[] = {
      {dec("2.5"), true, 3},
      {dec("-2.5"), true, -3},
      {dec("0.5"), true, 1},
      {dec("-0.5"), true, -1},
      {dec("0.49999999999954525264911353588104248046875"), true, 0},  // just below 0.5
      {dec("-1.4999999"), true, -1},
      {dec("844.4381965156645"), true, 844},
      {Real48{}, true, 0},
      {raw(smallest), true, 0},
      {dec("2147483647"), true, 2147483647},
      {dec("2147483647.49609375"), true, 2147483647},
      {dec("2147483647.5"), false, 0},
      {dec("2147483648"), false, 0},
      {dec("-2147483648"), true, -2147483647 - 1},
      {dec("-2147483648.49609375"), true, -2147483647 - 1},
      {dec("-2147483648.5"), false, 0},
      {dec("-2147483649"), false, 0},
      {raw(largest), false, 0},
      {-raw(largest), false, 0},
  };
  for (const auto& c : cases) {
    std::int32_t out = 12345;
    const bool fits = c.value.round_to_int32(out);
    EXPECT_EQ(fits, c.fits) << text_of(c.value);
    EXPECT_EQ(out, c.fits ? c.result : 12345) << text_of(c.value);
    // Only where it fits, or a fault here would take the stop and end the run.
    if (fits && c.fits) { EXPECT_EQ(c.value.round_or_stop(), c.result); }
  }
}

TEST(Real48RoundDeathTest, OutOfRangeIsError207) {
  EXPECT_EXIT(dec("2147483647.5").round_or_stop(), testing::ExitedWithCode(207), "");
  EXPECT_EXIT(dec("-2147483649").round_or_stop(), testing::ExitedWithCode(207), "");
}

TEST(Real48Trig, SineAndCosineOfTheStartUpAngle) {
  const Real48 angle = dec("3.14159").times_pow2(-8);
  EXPECT_EQ(sin(angle).bytes(), (Bytes{0x7A, 0xE8, 0xC5, 0x84, 0x0E, 0x49}));
  EXPECT_EQ(cos(angle).bytes(), (Bytes{0x80, 0x68, 0xB5, 0x10, 0xFB, 0x7F}));
  EXPECT_EQ(sin(-angle).bytes(), (-sin(angle)).bytes());
  EXPECT_EQ(sin(Real48{}).bytes(), Bytes{});
  EXPECT_EQ(cos(Real48{}).bytes(), one);
  // An angle that has run on for many turns is still reduced properly.
  EXPECT_EQ(text_of(sin(dec("1000.0"))), " 8.2687954053E-01");
}

// The engine's steps: sine or cosine times 65536.0, then times the scale, each
// product rounded to the six-byte form, then rounded to an integer.
TEST(Real48Trig, EngineStepsOfKnownViews) {
  const Real48 pi = dec("3.14159265358979323846");
  struct Case {
    const char* name;
    Real48 angle;
    Real48 scale;
    std::int32_t sinas;
    std::int32_t cosas;
  } cases[] = {
      {"start-up view", dec("3.14159").times_pow2(-8), dec("1.05"), 844, 68808},
      {"angle 0", Real48{}, Real48::from_int(1), 0, 65536},
      {"half turn", pi, Real48::from_int(1), 0, -65536},
      {"quarter turn", pi.times_pow2(-1), Real48::from_int(1), 65536, 0},
  };
  const Real48 k = Real48::from_int(65536);
  for (const auto& c : cases) {
    EXPECT_EQ((sin(c.angle) * k * c.scale).round_or_stop(), c.sinas) << c.name;
    EXPECT_EQ((cos(c.angle) * k * c.scale).round_or_stop(), c.cosas) << c.name;
  }
  // The start-up products themselves.
  const Real48 angle = dec("3.14159").times_pow2(-8);
  EXPECT_EQ((sin(angle) * k * dec("1.05")).bytes(), (Bytes{0x8A, 0x66, 0x69, 0x0B, 0x1C, 0x53}));
  EXPECT_EQ((cos(angle) * k * dec("1.05")).bytes(), (Bytes{0x91, 0x09, 0x2C, 0xCF, 0x63, 0x06}));
}

}  // namespace
