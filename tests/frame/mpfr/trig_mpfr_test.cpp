// The sine and cosine against MPFR: every result must be MPFR's correctly rounded one.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame/extended.h"
#include "frame/trig.h"
#include "frame/trig_tables.h"
#include "pixtwirl/pixtwirl.h"
#include "pixtwirl/view.h"
#include "twirlite/real48.h"

namespace {

// The value of an extended bit pattern, exactly, in an MPFR number of 64 bits.
void set_extended(mpfr_t out, const ExtendedBits& b) {
  mpfr_set_ui(out, 0, MPFR_RNDN);
  mpfr_set_uj_2exp(out, b.significand, std::max<int>(b.exponent, 1) - 16446, MPFR_RNDN);
  if (b.negative) mpfr_neg(out, out, MPFR_RNDN);
}

RoundedReal from_mpfr(const mpfr_t v) {
  RoundedReal r;
  if (mpfr_zero_p(v)) {
    r.negative = mpfr_signbit(v) != 0;
    return r;
  }
  mpz_t m;
  mpz_init(m);
  const long e = mpfr_get_z_2exp(m, v);
  r.negative = mpz_sgn(m) < 0;
  mpz_abs(m, m);
  r.significand = mpz_get_ui(m);
  r.exponent = static_cast<int>(e);
  mpz_clear(m);
  return r;
}

class Reference {
 public:
  explicit Reference(int precision) : precision_(precision) {
    mpfr_init2(x_, 64);
    mpfr_init2(s_, precision);
    mpfr_init2(c_, precision);
  }
  ~Reference() {
    mpfr_clear(x_);
    mpfr_clear(s_);
    mpfr_clear(c_);
  }
  RoundedSinCos operator()(const ExtendedBits& b) {
    set_extended(x_, b);
    mpfr_sin_cos(s_, c_, x_, MPFR_RNDN);
    return {from_mpfr(s_), from_mpfr(c_)};
  }

 private:
  int precision_;
  mpfr_t x_, s_, c_;
};

std::string show(const RoundedReal& r) {
  return (r.negative ? "-" : "+") + std::to_string(r.significand) + "*2^" + std::to_string(r.exponent);
}

ExtendedBits of_float(float f) { return SoftExtended(f).bits(); }

// Compares every argument at one precision and reports the first few that disagree.
void expect_all_rounded(const std::vector<ExtendedBits>& args, int precision, int lowest, const char* what) {
  Reference ref(precision);
  int bad = 0;
  for (const ExtendedBits& b : args) {
    const RoundedSinCos mine = sincos_rounded(b, precision, lowest);
    const RoundedSinCos want = ref(b);
    if (!(mine.sin == want.sin) || !(mine.cos == want.cos)) {
      ADD_FAILURE() << what << ": " << show(RoundedReal{b.negative, b.exponent - 16446, b.significand}) << " sin "
                    << show(mine.sin) << " want " << show(want.sin) << " cos " << show(mine.cos) << " want "
                    << show(want.cos);
      if (++bad == 10) return;
    }
  }
}

TEST(TrigAgainstMpfr, RandomFloats) {
  std::mt19937 rng(1);
  std::vector<ExtendedBits> args;
  while (args.size() < 1000000) {
    const std::uint32_t w = rng();
    float f;
    std::memcpy(&f, &w, sizeof f);
    if (std::isfinite(f)) args.push_back(of_float(f));
  }
  expect_all_rounded(args, 64, extended_format::lowest_lsb, "float");
}

// Arguments that are themselves midpoints of the precision asked for: their sine lies
// below the midpoint by about x^2/6 of itself, so each exponent here is decided only
// at a higher level of the routine's working precision (128, 256, 512, 2,048 bits).
TEST(TrigAgainstMpfr, SinesJustBelowAMidpoint) {
  for (const int precision : {63, 40})
    for (const int exponent : {-30, -60, -126, -254})
      for (const bool negative : {false, true}) {
        const ExtendedBits x{negative, static_cast<std::uint16_t>(16383 + exponent),
                             (std::uint64_t{1} << 63) | (std::uint64_t{1} << (63 - precision))};
        expect_all_rounded({x}, precision, extended_format::lowest_lsb, "midpoint");
      }
}

// pixtwirl's angles from start-up: each speed the arrows reach within a full turn a
// frame of the start-up speed, of the stop (H, S, Y) and of Z's, run for a while from
// the start-up angle, from the right angle of Y and Z, and from each of those after
// presses of H or S. The engines take the sine of the angle and of its negation.
TEST(TrigAgainstMpfr, AnglesPixtwirlsKeysReach) {
  const double arrow_step = 3.14159265359 / 128, eighth_turn = 3.14159265359 / 4;
  const PixtwirlLoop start = pixtwirl_start;
  std::set<float> speeds;
  for (const float seed : {start.angle_v, 0.0f, -0.1f}) {
    float up = seed, down = seed;
    for (int press = 0; press <= 256; ++press) {
      speeds.insert(up);
      speeds.insert(down);
      up = static_cast<float>(double(up) + arrow_step);
      down = static_cast<float>(double(down) - arrow_step);
    }
  }
  std::set<float> starts;
  for (const float from : {start.angle, 1.5707964f}) {
    float h = from, s = from;
    for (int press = 0; press <= 16; ++press) {
      starts.insert(h);
      starts.insert(s);
      h = turn_angle(static_cast<float>(double(h) + eighth_turn), 0);
      s = turn_angle(static_cast<float>(double(s) - eighth_turn), 0);
    }
  }
  std::set<float> angles(starts);
  for (const float speed : speeds)
    for (const float from : {start.angle, 1.5707964f}) {
      float a = from;
      for (int frame = 0; frame < 512; ++frame) angles.insert(a = turn_angle(a, speed));
    }
  std::vector<ExtendedBits> args;
  for (const float a : angles) {
    args.push_back(of_float(a));
    args.push_back(of_float(-a));
  }
  std::printf("%zu speeds, %zu angles\n", speeds.size(), angles.size());
  expect_all_rounded(args, 64, extended_format::lowest_lsb, "pixtwirl angle");
}

// twirlite's: its angle is never wrapped, and grows by the speed every frame; each
// speed the arrows reach in 64 presses either way from start-up's, for 4096 frames.
// Its six-byte real takes the sine and cosine rounded to 40 bits.
TEST(TrigAgainstMpfr, AnglesTwirlitesKeysReachAtItsPrecision) {
  const Real48 pi_taken = Real48::from_decimal("3.14159");
  const Real48 step = pi_taken.times_pow2(-7);
  std::vector<Real48> speeds;
  Real48 up = -step, down = -step;
  for (int press = 0; press <= 64; ++press) {
    speeds.push_back(up);
    if (press > 0) speeds.push_back(down);
    up = up + step;
    down = down - step;
  }
  std::vector<ExtendedBits> args;
  for (const Real48& speed : speeds) {
    Real48 angle = pi_taken.times_pow2(-8);
    for (int frame = 0; frame < 4096; ++frame) {
      args.push_back(angle.to_extended().bits());
      angle = angle + speed;
    }
  }
  std::printf("%zu speeds, %zu angles\n", speeds.size(), args.size());
  // As the six-byte real asks: 40 bits, no limit below (what is tiny there is zero).
  expect_all_rounded(args, 40, -100000, "twirlite angle");
}

}  // namespace
