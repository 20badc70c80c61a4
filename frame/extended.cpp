/*
 * Carries out 80-bit extended arithmetic in integer operations alone, so its results do not depend
 * on a floating-point unit. Addition and multiplication first settle NaN, infinity and zero, then
 * split their operands with parts, form a 128-bit result that is exact or marked sticky, and hand
 * it to round_to_extended. That function, the conversions to float and double and rint share
 * round_nearest, which makes the rounding decision. No state is kept between calls.
 */
#include "frame/extended.h"

#include <algorithm>
#include <bit>

namespace {

using u128 = unsigned __int128;
using namespace extended_format;

int bit_length(u128 m) {
  const auto high = static_cast<std::uint64_t>(m >> 64);
  if (high != 0) return 64 + std::bit_width(high);
  return std::bit_width(static_cast<std::uint64_t>(m));
}

// m * 2^e rounded to at most `precision` bits with its last bit no lower than 2^lowest:
// the result is significand * 2^lsb, significand < 2^precision.
struct Rounded {
  std::uint64_t significand;
  int lsb;
};

// Sticky counts just when bits are dropped, so a caller that sets it must pass m longer than
// precision. With precision 2 and e = 0, m = 5 keeps 2 with an exact half left over and stays at
// the even 2, value 4; m = 7 keeps the odd 3, goes up to 4 and is halved to 2 * 2^2 = 8.
Rounded round_nearest(u128 m, int e, bool sticky, int precision, int lowest) {
  if (m == 0) return {0, lowest};
  const int length = bit_length(m);
  // For tiny values the lower bound wins, so they lose significant bits instead of reaching below
  // the last denormal bit.
  const int lsb = std::max(e + length - precision, lowest);
  if (lsb <= e) return {static_cast<std::uint64_t>(m << (e - lsb)), lsb};
  const int drop = lsb - e;
  u128 kept = 0;
  bool half = false;
  // Shifting by the full width of 128 is undefined, so that case is set apart. There the top bit
  // of m is still the half bit; with a larger drop the value is below a half and becomes 0.
  if (drop <= 128) {
    kept = drop == 128 ? 0 : m >> drop;
    half = ((m >> (drop - 1)) & 1) != 0;
    sticky = sticky || (m & ((u128{1} << (drop - 1)) - 1)) != 0;
  } else {
    sticky = true;
  }
  if (half && (sticky || (kept & 1) != 0)) ++kept;
  Rounded r{static_cast<std::uint64_t>(kept), lsb};
  if (kept >> precision != 0) {  // carried into a new leading bit
    // After the carry kept is exactly 2^precision, so halving it loses nothing.
    r.significand = static_cast<std::uint64_t>(kept >> 1);
    ++r.lsb;
  }
  return r;
}

// The parts of a finite value: value = (-1)^negative * m * 2^e.
struct Parts {
  bool negative;
  int e;
  std::uint64_t m;
};

// Exponent 0 reads as 1 because denormals share the scale of the smallest normals. 1.0 gives m =
// 2^63 and e = -63.
Parts parts(const ExtendedBits& b) { return {b.negative, std::max<int>(b.exponent, 1) - bias - 63, b.significand}; }

// The shift discards the explicit integer bit, leaving the 63 fraction bits to tell NaN from
// infinity.
bool is_nan(const ExtendedBits& b) { return b.exponent == max_exponent && (b.significand << 1) != 0; }
bool is_inf(const ExtendedBits& b) { return b.exponent == max_exponent && (b.significand << 1) == 0; }
bool is_zero(const ExtendedBits& b) { return b.exponent == 0 && b.significand == 0; }

constexpr ExtendedBits infinity(bool negative) { return {negative, max_exponent, top_bit}; }

// An IEEE binary format of `precision` significand bits (the hidden one included), its
// last denormal bit 2^lowest and its exponent field `exponent_bits` wide.
template <class Word>
Word round_to_ieee(const ExtendedBits& b, int precision, int lowest, int exponent_bits) {
  const int fraction_bits = precision - 1;
  const Word sign = b.negative ? Word{1} << (fraction_bits + exponent_bits) : 0;
  const Word all_ones = (Word{1} << exponent_bits) - 1;
  if (is_nan(b)) return sign | (all_ones << fraction_bits) | (Word{1} << (fraction_bits - 1));
  if (is_inf(b)) return sign | (all_ones << fraction_bits);
  const Parts p = parts(b);
  const Rounded r = round_nearest(p.m, p.e, false, precision, lowest);
  if (r.significand == 0) return sign;
  if (r.significand >> fraction_bits == 0) return sign | static_cast<Word>(r.significand);  // denormal
  // 1.0f has lsb -23 and lowest -149, hence field 127. The overflow test comes after rounding,
  // since a carry can lift a value past the largest finite one.
  const int biased = r.lsb - lowest + 1;
  if (biased >= static_cast<int>(all_ones)) return sign | (all_ones << fraction_bits);
  const Word fraction = static_cast<Word>(r.significand) & ((Word{1} << fraction_bits) - 1);
  return sign | (static_cast<Word>(biased) << fraction_bits) | fraction;
}

// Widening is exact: 24 or 53 bits fit in 64 and the exponent range is larger, so rounding here
// merely normalizes, denormals included.
template <class Word>
ExtendedBits from_ieee(Word w, int precision, int lowest, int exponent_bits) {
  const int fraction_bits = precision - 1;
  const bool negative = (w >> (fraction_bits + exponent_bits)) != 0;
  const Word all_ones = (Word{1} << exponent_bits) - 1;
  const Word field = (w >> fraction_bits) & all_ones;
  const Word fraction = w & ((Word{1} << fraction_bits) - 1);
  if (field == all_ones) {
    if (fraction == 0) return infinity(negative);
    return {negative, max_exponent,
            top_bit | (top_bit >> 1) | (static_cast<std::uint64_t>(fraction) << (64 - precision))};
  }
  if (field == 0) return round_to_extended(negative, fraction, lowest);
  return round_to_extended(negative, fraction | (Word{1} << fraction_bits), lowest + static_cast<int>(field) - 1);
}

}  // namespace

ExtendedBits extended_format::round_to_extended(bool negative, u128 m, int e, bool sticky) {
  const Rounded r = round_nearest(m, e, sticky, 64, lowest_lsb);
  if (r.significand == 0) return {negative, 0, 0};
  if ((r.significand & top_bit) == 0) return {negative, 0, r.significand};  // denormal
  // A denormal that rounded up to top_bit has lsb equal to lowest_lsb and gets exponent 1, the
  // smallest normal.
  const int biased = r.lsb + bias + 63;
  if (biased >= max_exponent) return infinity(negative);
  return {negative, static_cast<std::uint16_t>(biased), r.significand};
}

SoftExtended::SoftExtended(float value) {
  std::uint32_t w;
  std::memcpy(&w, &value, sizeof w);
  b_ = from_ieee<std::uint32_t>(w, 24, -149, 8);
}

SoftExtended::SoftExtended(double value) {
  std::uint64_t w;
  std::memcpy(&w, &value, sizeof w);
  b_ = from_ieee<std::uint64_t>(w, 53, -1074, 11);
}

SoftExtended SoftExtended::from_int64(std::int64_t value) {
  const bool negative = value < 0;
  // Negating as unsigned avoids overflow: the most negative value gives 2^63.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return from_bits(round_to_extended(negative, magnitude, 0));
}

SoftExtended SoftExtended::pow2(int power) { return from_bits(round_to_extended(false, 1, power)); }

SoftExtended::operator float() const {
  const std::uint32_t w = round_to_ieee<std::uint32_t>(b_, 24, -149, 8);
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

SoftExtended::operator double() const {
  const std::uint64_t w = round_to_ieee<std::uint64_t>(b_, 53, -1074, 11);
  double d;
  std::memcpy(&d, &w, sizeof d);
  return d;
}

SoftExtended::operator std::int64_t() const {
  if (!isfinite(*this) || is_zero(b_)) return 0;
  const Parts p = parts(b_);
  std::uint64_t magnitude;
  // The guards keep shifts below 64. Bits are cut from the magnitude before the sign returns, so
  // -2.5 becomes -2.
  if (p.e >= 0) magnitude = p.e >= 64 ? 0 : p.m << p.e;
  else magnitude = p.e <= -64 ? 0 : p.m >> -p.e;
  return static_cast<std::int64_t>(p.negative ? 0 - magnitude : magnitude);
}

SoftExtended operator+(const SoftExtended& a, const SoftExtended& b) {
  const ExtendedBits& x = a.b_;
  const ExtendedBits& y = b.b_;
  if (is_nan(x) || is_nan(y)) return SoftExtended::from_bits(quiet_nan);
  if (is_inf(x) || is_inf(y)) {
    if (is_inf(x) && is_inf(y) && x.negative != y.negative) return SoftExtended::from_bits(quiet_nan);
    return is_inf(x) ? a : b;
  }
  // Zeros of unlike sign sum to +0.
  if (is_zero(x) && is_zero(y)) return SoftExtended::from_bits({x.negative && y.negative, 0, 0});
  if (is_zero(y)) return a;
  if (is_zero(x)) return b;

  Parts p = parts(x);
  Parts q = parts(y);
  if (p.e < q.e) std::swap(p, q);
  // Both on the lower exponent when that is exact; otherwise the larger gets 64 bits below
  // its significand and the smaller keeps what falls off as a sticky last bit. That happens
  // only when the larger is normal and the two lie more than 64 places apart, so the sum
  // has at least 126 bits and the sticky bit lies far below the rounding place.
  const int distance = p.e - q.e;
  u128 large, small;
  int e;
  if (distance <= 64) {
    large = u128{p.m} << distance;
    small = q.m;
    e = q.e;
  } else {
    large = u128{p.m} << 64;
    e = p.e - 64;
    const int shift = distance - 64;
    // At 64 or more all of the nonzero q falls off, leaving just the sticky 1.
    small = shift >= 64 ? 1 : (q.m >> shift) | ((q.m & ((std::uint64_t{1} << shift) - 1)) != 0 ? 1 : 0);
  }
  if (p.negative == q.negative) {
    // Below 2^129 only when distance is 64 and both are large: keep the top bit.
    const u128 sum = large + small;
    // An unsigned sum that wrapped is smaller than its operand. The carry returns as bit 127, and
    // the bit shifted out goes on as sticky.
    if (sum < large) {
      const bool lost = (sum & 1) != 0;
      return SoftExtended::from_bits(round_to_extended(p.negative, (sum >> 1) | (u128{1} << 127), e + 1, lost));
    }
    return SoftExtended::from_bits(round_to_extended(p.negative, sum, e));
  }
  // Exact cancellation gives +0, whichever operand was negative.
  if (large == small) return SoftExtended::from_bits({false, 0, 0});
  if (large > small) return SoftExtended::from_bits(round_to_extended(p.negative, large - small, e));
  // Reached just with equal exponents; otherwise p is normal and its shifted significand exceeds
  // q.
  return SoftExtended::from_bits(round_to_extended(q.negative, small - large, e));
}

SoftExtended operator*(const SoftExtended& a, const SoftExtended& b) {
  const ExtendedBits& x = a.b_;
  const ExtendedBits& y = b.b_;
  const bool negative = x.negative != y.negative;
  if (is_nan(x) || is_nan(y)) return SoftExtended::from_bits(quiet_nan);
  if (is_inf(x) || is_inf(y)) {
    if (is_zero(x) || is_zero(y)) return SoftExtended::from_bits(quiet_nan);
    return SoftExtended::from_bits(infinity(negative));
  }
  if (is_zero(x) || is_zero(y)) return SoftExtended::from_bits({negative, 0, 0});
  const Parts p = parts(x);
  const Parts q = parts(y);
  // Two 64-bit significands fit exactly in 128 bits, so the product is rounded once.
  return SoftExtended::from_bits(round_to_extended(negative, u128{p.m} * q.m, p.e + q.e));
}

SoftExtended rint(const SoftExtended& a) {
  if (!isfinite(a) || is_zero(a.b_)) return a;
  const Parts p = parts(a.b_);
  if (p.e >= 0) return a;
  // A lowest bit of 2^0 forces a whole number: 2.5 gives 2 and 3.5 gives 4.
  const Rounded r = round_nearest(p.m, p.e, false, 64, 0);
  // This step is exact and restores the leading bit; -0.25 comes out as -0.
  return SoftExtended::from_bits(round_to_extended(p.negative, r.significand, 0));
}

int SoftExtended::compare(const SoftExtended& a, const SoftExtended& b) {
  if (is_nan(a.b_) || is_nan(b.b_)) return 2;
  // The fields of a value this type produces order like the magnitudes.
  const auto key = [](const ExtendedBits& v) {
    // The exponent sits above the significand, so larger magnitudes give larger keys. Both zeros
    // give 0 and compare equal.
    const __int128 magnitude = (static_cast<__int128>(v.exponent) << 64) | v.significand;
    return v.negative ? -magnitude : magnitude;
  };
  const __int128 x = key(a.b_);
  const __int128 y = key(b.b_);
  return x < y ? -1 : (x > y ? 1 : 0);
}
