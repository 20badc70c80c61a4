#include "frame/trig.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Interim: the C library's value, until the exact routine lands.
RoundedSinCos sincos_rounded(const ExtendedBits& x, int, int) {
  const X87Extended e = X87Extended::from_bits(x);
  long double a;
  std::memcpy(&a, &e, sizeof a);
  RoundedSinCos r;
  for (int k = 0; k < 2; ++k) {
    const long double y = k == 0 ? sinl(a) : cosl(a);
    X87Extended ye;
    std::memcpy(&ye, &y, sizeof y);
    const ExtendedBits b = ye.bits();
    RoundedReal& out = k == 0 ? r.sin : r.cos;
    out.negative = b.negative;
    out.significand = b.significand;
    out.exponent = std::max<int>(b.exponent, 1) - 16446;
  }
  return r;
}
