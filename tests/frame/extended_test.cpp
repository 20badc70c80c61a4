// The software extended type against the x87 unit, bit for bit: a large random table of
// operands chosen to reach every path (cancellation, carries, ties, denormals, overflow,
// zeros, infinities), and the per-call values of every engine at the views the suites use.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "frame/engine_math.h"
#include "frame/extended.h"

namespace {

using extended_format::max_exponent;
using extended_format::top_bit;

// A random value in the forms the x87 unit itself produces (no unnormals).
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : rng_(seed) {}

  ExtendedBits any() {
    const unsigned kind = pick(16);
    ExtendedBits b;
    b.negative = pick(2) != 0;
    switch (kind) {
      case 0:  // a zero or an infinity
        b.exponent = pick(2) != 0 ? max_exponent : 0;
        b.significand = b.exponent != 0 ? top_bit : 0;
        return b;
      case 1:  // a denormal
        b.significand = rng_() >> (1 + pick(63));
        return b;
      case 2:  // near the top of the range
        b.exponent = static_cast<std::uint16_t>(max_exponent - 1 - pick(70));
        break;
      case 3:  // near the bottom
        b.exponent = static_cast<std::uint16_t>(1 + pick(70));
        break;
      case 4:  // anywhere
        b.exponent = static_cast<std::uint16_t>(1 + pick(max_exponent - 1));
        break;
      case 5: {  // a float, as the engines' inputs are
        const std::uint32_t w = static_cast<std::uint32_t>(rng_());
        float f;
        std::memcpy(&f, &w, sizeof f);
        if (std::isnan(f)) f = 1.0f;
        return SoftExtended(f).bits();
      }
      case 6:  // few significant bits, so that sums and products are often exact or ties
        b.exponent = static_cast<std::uint16_t>(extended_format::bias - 40 + pick(80));
        b.significand = top_bit | ((rng_() & 0xFF) << pick(56));
        return b;
      default:  // around 1, where the engines work
        b.exponent = static_cast<std::uint16_t>(extended_format::bias - 70 + pick(140));
        break;
    }
    b.significand = top_bit | rng_();
    return b;
  }

  // A second operand close to the first often enough to cancel, carry and tie.
  ExtendedBits near(const ExtendedBits& a) {
    if (pick(3) != 0 || a.exponent == 0 || a.exponent == max_exponent) return any();
    ExtendedBits b = a;
    b.negative = pick(2) != 0;
    const int shift = static_cast<int>(pick(70)) - 2;
    const int exponent = a.exponent - shift;
    if (exponent < 1 || exponent >= max_exponent) return any();
    b.exponent = static_cast<std::uint16_t>(exponent);
    b.significand = top_bit | (pick(2) != 0 ? a.significand + pick(5) - 2 : rng_());
    return b;
  }

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  std::mt19937_64 rng_;
};

#ifdef TWIRL_HAVE_X87_EXTENDED

using Soft = SoftExtended;
using Hard = X87Extended;

// Equal bits, or both NaN (a NaN's payload is not part of the contract).
::testing::AssertionResult same(const ExtendedBits& soft, const ExtendedBits& hard) {
  const auto nan = [](const ExtendedBits& b) { return b.exponent == max_exponent && (b.significand << 1) != 0; };
  if (nan(soft) && nan(hard)) return ::testing::AssertionSuccess();
  if (soft == hard) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hex << "soft " << soft.negative << ":" << soft.exponent << ":"
                                       << soft.significand << ", x87 " << hard.negative << ":" << hard.exponent << ":"
                                       << hard.significand;
}

template <class T>
bool same_bits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

std::string show(const ExtendedBits& b) {
  char text[64];
  std::snprintf(text, sizeof text, "%d:%04x:%016llx", b.negative ? 1 : 0, b.exponent,
                static_cast<unsigned long long>(b.significand));
  return text;
}

TEST(ExtendedSoftForm, MatchesTheX87UnitOverARandomTable) {
  Operands gen(20261222);
  int failures = 0;
  constexpr int cases = 3'000'000;
  for (int i = 0; i < cases && failures < 10; ++i) {
    const ExtendedBits a = gen.any();
    const ExtendedBits b = gen.near(a);
    const Soft sa = Soft::from_bits(a), sb = Soft::from_bits(b);
    const Hard ha = Hard::from_bits(a), hb = Hard::from_bits(b);
    const auto check = [&](const char* what, bool ok) {
      if (ok) return;
      ++failures;
      ADD_FAILURE() << what << " of " << show(a) << " and " << show(b);
    };
    check("sum", same((sa + sb).bits(), (ha + hb).bits()));
    check("difference", same((sa - sb).bits(), (ha - hb).bits()));
    check("product", same((sa * sb).bits(), (ha * hb).bits()));
    check("rint", same(rint(sa).bits(), rint(ha).bits()));
    check("float", same_bits(static_cast<float>(sa), static_cast<float>(ha)));
    check("double", same_bits(static_cast<double>(sa), static_cast<double>(ha)));
    check("<", (sa < sb) == (ha < hb));
    check("<=", (sa <= sb) == (ha <= hb));
    check("==", (sa == sb) == (ha == hb));
    check(">=", (sa >= sb) == (ha >= hb));
    check("nan", isnan(sa) == isnan(ha) && isinf(sa) == isinf(ha));
    if (isfinite(ha) && abs(ha) < Hard::pow2(63))
      check("truncation", static_cast<std::int64_t>(sa) == static_cast<std::int64_t>(ha));
    // Round trips through the narrower formats are exact.
    const float f = static_cast<float>(ha);
    const double d = static_cast<double>(ha);
    check("from float", same(Soft(f).bits(), Hard(f).bits()));
    check("from double", same(Soft(d).bits(), Hard(d).bits()));
    const auto n = static_cast<std::int64_t>(a.significand ^ b.significand);
    check("from integer", same(Soft(n).bits(), Hard(n).bits()));
  }
}

TEST(ExtendedSoftForm, EdgeCasesOfTheRoundings) {
  const Soft one(1);
  // Ties to even at the 64th bit, in a sum and at the float and integer roundings.
  EXPECT_TRUE(same((one + Soft::pow2(-64)).bits(), one.bits()));
  EXPECT_TRUE(same((one + Soft::pow2(-64) + Soft::pow2(-64)).bits(), one.bits()));
  EXPECT_TRUE(same((Soft(1.5f) + Soft::pow2(-63)).bits(), (Hard(1.5f) + Hard::pow2(-63)).bits()));
  EXPECT_EQ(static_cast<float>(Soft(1) + Soft::pow2(-24)), 1.0f);
  EXPECT_EQ(static_cast<float>(Soft(1) + Soft::pow2(-24) + Soft::pow2(-60)), 1.0f + FLT_EPSILON);
  for (const float v : {0.5f, 1.5f, 2.5f, -0.5f, -2.5f, -0.25f, 8388609.0f, 0.49999997f})
    EXPECT_TRUE(same(rint(Soft(v)).bits(), rint(Hard(v)).bits())) << v;
  EXPECT_TRUE(rint(Soft(-0.25f)).bits().negative);
  // Overflow to infinity, the float's denormals and its overflow.
  EXPECT_TRUE(isinf(Soft::pow2(16383) * Soft(2)));
  EXPECT_EQ(static_cast<float>(Soft::pow2(-149)), std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(static_cast<float>(Soft::pow2(-151)), 0.0f);
  EXPECT_TRUE(std::isinf(static_cast<float>(Soft::pow2(128))));
  // Invalid operations.
  const Soft inf = Soft::pow2(16383) * Soft(2);
  EXPECT_TRUE(isnan(inf - inf));
  EXPECT_TRUE(isnan(inf * Soft{}));
  const Soft nan = inf - inf;
  EXPECT_FALSE(nan == nan || nan < nan || nan <= nan || nan > nan || nan >= nan);
  // Exact cancellation gives +0; (-0) + (-0) stays -0.
  EXPECT_FALSE((Soft(0.75f) - Soft(0.75f)).bits().negative);
  EXPECT_TRUE((-Soft{} + -Soft{}).bits().negative);
}

// The per-call values are where the engines' pixels come from: both forms give the same
// steps for the views the suites draw, and for many more.
TEST(ExtendedSoftForm, PerCallValuesMatchAtTheViews) {
  std::vector<std::pair<float, float>> views = {
      {1.05f, 0.012271847f}, {1.0f, 1.57079637f}, {0.5f, 1.57079637f}, {3.0f, 0.012271847f},
      {231.0f, 0.7853982f},  {1e30f, 1.0f},       {1e-30f, 2.0f},      {-2.0f, -3.0f},
      {FLT_MAX, 1e30f},      {FLT_MIN, -1e-30f},  {0.0f, 0.0f},        {1.0f, 0.0f},
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> angle(-100.0f, 100.0f), scale(-300.0f, 300.0f);
  for (int i = 0; i < 20000; ++i) views.emplace_back(scale(rng), angle(rng));
  for (const auto& [s, a] : views) {
    const FixedSteps fs = fast_steps_in<Soft>(s, a), fh = fast_steps_in<Hard>(s, a);
    EXPECT_TRUE(fs.sinas == fh.sinas && fs.cosas == fh.cosas) << s << " " << a;
    const FixedSteps ps = pipelined_fixed_steps_in<Soft>(s, a), ph = pipelined_fixed_steps_in<Hard>(s, a);
    EXPECT_TRUE(ps.sinas == ph.sinas && ps.cosas == ph.cosas) << s << " " << a;
    const FloatSteps rs = rotate_steps_in<Soft>(s, a), rh = rotate_steps_in<Hard>(s, a);
    EXPECT_TRUE(same_bits(rs.sinas, rh.sinas) && same_bits(rs.cosas, rh.cosas) && same_bits(rs.xc, rh.xc) &&
                same_bits(rs.yc, rh.yc))
        << s << " " << a;
    const FloatTrig ts = per_pixel_trig_in<Soft>(s, a), th = per_pixel_trig_in<Hard>(s, a);
    EXPECT_TRUE(same_bits(ts.sinas, th.sinas) && same_bits(ts.cosas, th.cosas)) << s << " " << a;
  }
}

#endif

}  // namespace
