#include "frame/trig.h"

#include <algorithm>
#include <cmath>

// Interim: the C library's value, until the exact routine lands.
RoundedSinCos sincos_rounded(const ExtendedBits& x, int, int) {
  long double a = std::ldexp(static_cast<long double>(x.significand), std::max<int>(x.exponent, 1) - 16446);
  if (x.negative) a = -a;
  RoundedSinCos r;
  for (int k = 0; k < 2; ++k) {
    const long double y = k == 0 ? std::sin(a) : std::cos(a);
    int e = 0;
    const long double m = std::frexp(std::fabs(y), &e);
    RoundedReal& out = k == 0 ? r.sin : r.cos;
    out.negative = y < 0;
    out.significand = static_cast<std::uint64_t>(std::ldexp(m, 64));
    out.exponent = e - 64;
  }
  return r;
}
