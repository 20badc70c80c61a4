// Sine and cosine correctly rounded: the result is the exact value rounded once to the
// precision asked for, so that it is fixed by the argument alone on every machine and with
// every library. The extended-precision form rounds to the 64-bit significand; the
// six-byte real asks for its 40 bits from the same routine.
#pragma once

#include <cstdint>

#include "frame/extended.h"

// (-1)^negative * significand * 2^exponent; significand is 0 for a zero.
struct RoundedReal {
  bool negative = false;
  int exponent = 0;
  std::uint64_t significand = 0;
  friend bool operator==(const RoundedReal&, const RoundedReal&) = default;
};

struct RoundedSinCos {
  RoundedReal sin;
  RoundedReal cos;
};

// The sine and cosine of the finite value x, each rounded to nearest with `precision`
// significand bits (1 to 64), no bit lower than 2^lowest (the denormals of the format).
RoundedSinCos sincos_rounded(const ExtendedBits& x, int precision, int lowest);

template <class E>
struct SinCos {
  E sin;
  E cos;
};

// Correctly rounded to the extended format; a NaN for an infinity or a NaN.
template <class E>
SinCos<E> sincos(E x) {
  if (!isfinite(x)) {
    const E nan = E::from_bits(extended_format::quiet_nan);
    return {nan, nan};
  }
  const RoundedSinCos r = sincos_rounded(x.bits(), 64, extended_format::lowest_lsb);
  const auto make = [](const RoundedReal& v) {
    return E::from_bits(extended_format::round_to_extended(v.negative, v.significand, v.exponent));
  };
  return {make(r.sin), make(r.cos)};
}
