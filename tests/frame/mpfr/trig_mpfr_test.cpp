// The sine and cosine against MPFR: every result must be MPFR's correctly rounded one.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/extended.h"
#include "frame/trig.h"
#include "frame/trig_tables.h"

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

TEST(TrigAgainstMpfr, RandomFloats) {
  Reference ref(64);
  std::mt19937 rng(1);
  int bad = 0;
  for (int i = 0; i < 1000000 && bad < 10; ++i) {
    std::uint32_t w = rng();
    float f;
    std::memcpy(&f, &w, sizeof f);
    if (!std::isfinite(f)) continue;
    const ExtendedBits b = of_float(f);
    const RoundedSinCos mine = sincos_rounded(b, 64, extended_format::lowest_lsb);
    const RoundedSinCos want = ref(b);
    if (!(mine.sin == want.sin) || !(mine.cos == want.cos)) {
      ++bad;
      ADD_FAILURE() << f << " sin " << show(mine.sin) << " want " << show(want.sin) << " cos " << show(mine.cos)
                    << " want " << show(want.cos);
    }
  }
}

}  // namespace
