#include "twirlite/real48.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

#include "frame/trig.h"
#include "twirlite/runtime_error.h"

namespace {

using u128 = unsigned __int128;

constexpr int significand_bits = 40;
// A stored exponent byte E scales the 40-bit significand by 2^(E - 168):
// 129 for the bias, 39 for the fraction bits below the implied one.
constexpr int exponent_offset = 168;
constexpr std::uint64_t implied_one = std::uint64_t{1} << 39;
// An extended value is its significand times 2^(exponent field - 16446).
constexpr int extended_lsb_offset = 16446;

constexpr int error_overflow = 205;
constexpr int error_range = 207;

struct Parts {
  bool negative;
  int exponent;               // the stored byte; 0 for zero
  std::uint64_t significand;  // 2^39..2^40-1, or 0 for zero
};

Parts unpack(const Real48::Bytes& b) {
  if (b[0] == 0) return {false, 0, 0};
  std::uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | b[i];
  fraction &= implied_one - 1;
  return {(b[5] & 0x80) != 0, b[0], implied_one | fraction};
}

Real48::Bytes pack(bool negative, int exponent, std::uint64_t significand) {
  Real48::Bytes b{};
  b[0] = static_cast<std::uint8_t>(exponent);
  std::uint64_t fraction = significand & (implied_one - 1);
  for (int i = 1; i <= 5; ++i) {
    b[i] = static_cast<std::uint8_t>(fraction);
    fraction >>= 8;
  }
  if (negative) b[5] |= 0x80;
  return b;
}

int bit_length(u128 m) {
  const auto high = static_cast<std::uint64_t>(m >> 64);
  if (high != 0) return 64 + std::bit_width(high);
  return std::bit_width(static_cast<std::uint64_t>(m));
}

// The six-byte form nearest to (-1)^negative * m * 2^power, ties to the even
// significand; below the smallest exponent it is zero. Nothing when too large.
std::optional<Real48::Bytes> round_exact(bool negative, int power, u128 m) {
  if (m == 0) return Real48::Bytes{};
  int length = bit_length(m);
  std::uint64_t significand;
  if (length > significand_bits) {
    const int drop = length - significand_bits;
    const u128 rest = m & ((u128{1} << drop) - 1);
    const u128 half = u128{1} << (drop - 1);
    significand = static_cast<std::uint64_t>(m >> drop);
    if (rest > half || (rest == half && (significand & 1) != 0)) ++significand;
    power += drop;
    if (significand == implied_one << 1) {
      significand >>= 1;
      ++power;
    }
  } else {
    const int lift = significand_bits - length;
    significand = static_cast<std::uint64_t>(m) << lift;
    power -= lift;
  }
  const int exponent = power + exponent_offset;
  if (exponent > 255) return std::nullopt;
  if (exponent < 1) return Real48::Bytes{};
  return pack(negative, exponent, significand);
}

// Arithmetic results: a value beyond the exponent's reach is the floating-point
// overflow stop, as the platform's own arithmetic reports it.
Real48 round_or_overflow(bool negative, int power, u128 m) {
  const auto bytes = round_exact(negative, power, m);
  if (!bytes) runtime_error_stop(error_overflow);
  return Real48::from_bytes(*bytes);
}

// Unsigned integer of fixed width, base 2^32, just enough for reading decimal
// constants exactly: 60 significant digits and decimal exponents down to -99
// need no more than about 330 bits.
struct Wide {
  static constexpr int limbs = 20;
  std::uint32_t limb[limbs]{};

  void multiply_add(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (auto& l : limb) {
      const std::uint64_t t = std::uint64_t{l} * factor + carry;
      l = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
  }
  void shift_left(int bits) {
    const int whole = bits / 32;
    const int part = bits % 32;
    for (int i = limbs - 1; i >= 0; --i) {
      std::uint64_t v = 0;
      if (i - whole >= 0) v = std::uint64_t{limb[i - whole]} << part;
      if (part != 0 && i - whole - 1 >= 0) v |= limb[i - whole - 1] >> (32 - part);
      limb[i] = static_cast<std::uint32_t>(v);
    }
  }
  int bit_length() const {
    for (int i = limbs - 1; i >= 0; --i)
      if (limb[i] != 0) return 32 * i + std::bit_width(limb[i]);
    return 0;
  }
  bool is_zero() const { return bit_length() == 0; }
  friend bool operator<(const Wide& a, const Wide& b) {
    for (int i = limbs - 1; i >= 0; --i)
      if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i];
    return false;
  }
  void subtract(const Wide& b) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < limbs; ++i) {
      const std::uint64_t t = std::uint64_t{limb[i]} - b.limb[i] - borrow;
      limb[i] = static_cast<std::uint32_t>(t);
      borrow = (t >> 32) & 1;
    }
  }
};

constexpr int max_decimal_digits = 60;

// Decimal digits in base 10^9 limbs, for the readout. The widest case is the
// smallest exponent: a 40-bit significand times 5^167, about 129 digits.
struct Decimal {
  static constexpr std::uint32_t base = 1000000000;
  static constexpr int max_limbs = 16;
  std::uint32_t limb[max_limbs];
  int used;

  explicit Decimal(std::uint64_t value) : limb{}, used(0) {
    do {
      limb[used++] = static_cast<std::uint32_t>(value % base);
      value /= base;
    } while (value != 0);
  }
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < used; ++i) {
      const std::uint64_t t = std::uint64_t{limb[i]} * factor + carry;
      limb[i] = static_cast<std::uint32_t>(t % base);
      carry = t / base;
    }
    while (carry != 0) {
      limb[used++] = static_cast<std::uint32_t>(carry % base);
      carry /= base;
    }
  }
};

int decimal_digits(std::uint32_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

constexpr std::uint64_t pow10(int n) {
  std::uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

}  // namespace

Real48 Real48::from_bytes(const Bytes& bytes) {
  Real48 r;
  if (bytes[0] != 0) r.raw_ = bytes;
  return r;
}

std::optional<Real48> Real48::parse_decimal(std::string_view text) {
  std::size_t at = 0;
  const auto digit_at = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };

  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

  // The digits with the point taken out: value = digits * 10^point_shift.
  char digits[max_decimal_digits];
  int count = 0;
  int point_shift = 0;
  bool any_digit = false;
  const auto take = [&](char c, bool after_point) -> bool {
    any_digit = true;
    if (count == 0 && c == '0') {
      if (after_point) --point_shift;
      return true;
    }
    if (count == max_decimal_digits) return false;
    digits[count++] = c;
    if (after_point) --point_shift;
    return true;
  };
  while (digit_at(at))
    if (!take(text[at++], false)) return std::nullopt;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (digit_at(at))
      if (!take(text[at++], true)) return std::nullopt;
  }
  if (!any_digit) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool exponent_negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) exponent_negative = text[at++] == '-';
    if (!digit_at(at)) return std::nullopt;
    int exponent = 0;
    while (digit_at(at)) {
      if (exponent < 10000) exponent = exponent * 10 + (text[at] - '0');
      ++at;
    }
    point_shift += exponent_negative ? -exponent : exponent;
  }
  if (at != text.size()) return std::nullopt;
  if (count == 0) return Real48{};

  // Decimal exponent of the leading digit: the type reaches about 3.4e38 at the
  // top and 2.9e-39 at the bottom.
  const int leading = count - 1 + point_shift;
  if (leading > 38) return std::nullopt;
  if (leading < -40) return Real48{};

  Wide numerator, denominator;
  for (int i = 0; i < count; ++i) numerator.multiply_add(10, static_cast<std::uint32_t>(digits[i] - '0'));
  denominator.limb[0] = 1;
  for (int i = 0; i < point_shift; ++i) numerator.multiply_add(10, 0);
  for (int i = 0; i < -point_shift; ++i) denominator.multiply_add(10, 0);

  // Line the two up so that 1 <= numerator/denominator < 2, the quotient times
  // 2^-scale being the value.
  int scale = denominator.bit_length() - numerator.bit_length();
  if (scale > 0) numerator.shift_left(scale);
  if (scale < 0) denominator.shift_left(-scale);
  if (numerator < denominator) {
    numerator.shift_left(1);
    ++scale;
  }
  // Long division, one bit at a time: the 40 significand bits, one more for the
  // rounding, and whatever remains as a sticky bit so that ties are seen exactly.
  u128 quotient = 0;
  for (int bit = 0; bit < significand_bits + 1; ++bit) {
    quotient <<= 1;
    if (!(numerator < denominator)) {
      numerator.subtract(denominator);
      quotient |= 1;
    }
    numerator.shift_left(1);
  }
  quotient = (quotient << 1) | (numerator.is_zero() ? 0 : 1);
  const auto bytes = round_exact(negative, -scale - (significand_bits + 1), quotient);
  if (!bytes) return std::nullopt;
  return from_bytes(*bytes);
}

Real48 Real48::from_decimal(std::string_view text) {
  const auto value = parse_decimal(text);
  if (!value) throw std::invalid_argument("not a six-byte real constant");
  return *value;
}

Real48 Real48::from_int(std::int32_t value) {
  const bool negative = value < 0;
  const std::uint64_t magnitude = negative
                                      ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                                      : static_cast<std::uint64_t>(value);
  return round_or_overflow(negative, 0, magnitude);
}

Real48 Real48::from_extended(Extended value) {
  if (!isfinite(value)) runtime_error_stop(error_overflow);
  const ExtendedBits b = value.bits();
  if (b.significand == 0) return Real48{};
  return round_or_overflow(b.negative, std::max<int>(b.exponent, 1) - extended_lsb_offset, b.significand);
}

Extended Real48::to_extended() const {
  const Parts p = unpack(raw_);
  return Extended::from_bits(
      extended_format::round_to_extended(p.negative, p.significand, p.exponent - exponent_offset));
}

Real48 Real48::times_pow2(int power) const {
  const Parts p = unpack(raw_);
  if (p.significand == 0) return *this;
  return round_or_overflow(p.negative, p.exponent - exponent_offset + power, p.significand);
}

Real48 operator+(const Real48& a, const Real48& b) {
  Parts x = unpack(a.raw_);
  Parts y = unpack(b.raw_);
  if (y.significand == 0) return a;
  if (x.significand == 0) return b;
  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.significand < y.significand)) std::swap(x, y);

  // The larger operand gets 64 guard bits below its significand and the smaller
  // one is shifted into place, what falls off the end kept as a sticky bit. A
  // cancellation of more than one leading bit needs operands at most one place
  // apart, and then nothing has fallen off, so the wide result always rounds as
  // the exact one would.
  const u128 large = u128{x.significand} << 64;
  const u128 small_unshifted = u128{y.significand} << 64;
  const int distance = x.exponent - y.exponent;
  u128 small;
  if (distance >= 128) {
    small = 1;
  } else {
    small = small_unshifted >> distance;
    if (distance > 0 && (small_unshifted & ((u128{1} << distance) - 1)) != 0) small |= 1;
  }
  const int power = x.exponent - exponent_offset - 64;
  if (x.negative == y.negative) return round_or_overflow(x.negative, power, large + small);
  return round_or_overflow(x.negative, power, large - small);
}

Real48 operator-(const Real48& a, const Real48& b) { return a + (-b); }

Real48 operator*(const Real48& a, const Real48& b) {
  const Parts x = unpack(a.raw_);
  const Parts y = unpack(b.raw_);
  if (x.significand == 0 || y.significand == 0) return Real48{};
  return round_or_overflow(x.negative != y.negative, x.exponent + y.exponent - 2 * exponent_offset,
                           u128{x.significand} * y.significand);
}

Real48 operator-(const Real48& a) {
  Real48 r = a;
  if (!r.is_zero()) r.raw_[5] ^= 0x80;
  return r;
}

bool Real48::round_to_int32(std::int32_t& out) const {
  const Parts p = unpack(raw_);
  std::uint64_t magnitude = 0;
  if (p.significand != 0) {
    const int shift = exponent_offset - p.exponent;  // fraction bits below the point
    // Without any fraction bits the value is at least 2^39.
    if (shift <= 0) return false;
    if (shift <= significand_bits) {
      const std::uint64_t rest = p.significand & ((std::uint64_t{1} << shift) - 1);
      magnitude = (p.significand >> shift) + (rest >= (std::uint64_t{1} << (shift - 1)) ? 1 : 0);
    }
    // A shift beyond 40 leaves less than a half: zero.
  }
  constexpr std::uint64_t limit = std::uint64_t{1} << 31;
  if (p.negative) {
    if (magnitude > limit) return false;
    out = static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  } else {
    if (magnitude >= limit) return false;
    out = static_cast<std::int32_t>(magnitude);
  }
  return true;
}

std::int32_t Real48::round_or_stop() const {
  std::int32_t value = 0;
  if (!round_to_int32(value)) runtime_error_stop(error_range);
  return value;
}

std::array<char, 17> Real48::text() const {
  std::array<char, 17> out;
  const Parts p = unpack(raw_);
  if (p.significand == 0) {
    constexpr std::string_view zero = " 0.0000000000E+00";
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = zero[i];
    return out;
  }

  // The stored value is significand * 2^power exactly. Its decimal digits are
  // those of significand * 2^power as an integer, or for a negative power those
  // of significand * 5^-power with the decimal point moved left by -power.
  const int power = p.exponent - exponent_offset;
  Decimal number(p.significand);
  int point_left = 0;
  if (power >= 0) {
    int left = power;
    for (; left >= 29; left -= 29) number.multiply(std::uint32_t{1} << 29);
    if (left > 0) number.multiply(std::uint32_t{1} << left);
  } else {
    constexpr std::uint32_t five_to_13 = 1220703125;
    int left = -power;
    point_left = left;
    for (; left >= 13; left -= 13) number.multiply(five_to_13);
    std::uint32_t rest = 1;
    for (; left > 0; --left) rest *= 5;
    if (rest > 1) number.multiply(rest);
  }

  // The first twelve significant digits, cut there.
  const int top_digits = decimal_digits(number.limb[number.used - 1]);
  const int total_digits = 9 * (number.used - 1) + top_digits;
  std::uint64_t first = number.limb[number.used - 1];
  int have = top_digits;
  for (int i = number.used - 2; i >= 0 && have < 12; --i) {
    const int need = 12 - have;
    if (need >= 9) {
      first = first * Decimal::base + number.limb[i];
      have += 9;
    } else {
      first = first * pow10(need) + number.limb[i] / pow10(9 - need);
      have = 12;
    }
  }
  if (have < 12) first *= pow10(12 - have);

  int exponent = total_digits - 1 - point_left;
  std::uint64_t eleven = first / 10 + (first % 10 >= 5 ? 1 : 0);
  if (eleven == pow10(11)) {
    eleven = pow10(10);
    ++exponent;
  }

  out[0] = p.negative ? '-' : ' ';
  for (int i = 12; i >= 3; --i) {
    out[i] = static_cast<char>('0' + eleven % 10);
    eleven /= 10;
  }
  out[2] = '.';
  out[1] = static_cast<char>('0' + eleven);
  out[13] = 'E';
  out[14] = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  out[15] = static_cast<char>('0' + magnitude / 10);
  out[16] = static_cast<char>('0' + magnitude % 10);
  return out;
}

namespace {

Real48 from_rounded(const RoundedReal& r) {
  return round_or_overflow(r.negative, r.exponent, r.significand);  // exact: 40 bits
}

// Far below the smallest six-byte real: what rounds to less is zero there anyway.
constexpr int no_lower_limit = -100000;

}  // namespace

Real48 sin(const Real48& x) {
  return from_rounded(sincos_rounded(x.to_extended().bits(), significand_bits, no_lower_limit).sin);
}
Real48 cos(const Real48& x) {
  return from_rounded(sincos_rounded(x.to_extended().bits(), significand_bits, no_lower_limit).cos);
}
