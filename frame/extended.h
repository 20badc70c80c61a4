// The extended-precision number the engines compute in: the 80-bit format of the x87 unit
// (sign, 15-bit exponent biased by 16383, 64-bit significand with its leading bit explicit),
// rounding to nearest with ties to even, gradual underflow, infinities and NaN.
//
// The frames are defined by this arithmetic, so it has to give the same bits on every
// machine. Where long double is that format, Extended is a thin wrapper over it and costs
// nothing; elsewhere it is SoftExtended, integer arithmetic producing the same bits.
// SoftExtended is always built, so that the tests can hold the two to each other here, and
// TWIRL_SOFT_EXTENDED makes a whole build use it.
//
// Only what the engines need is here: conversions from and to float and double, from
// integers, addition, subtraction, multiplication, comparisons, rounding to an integer (as
// rintl) and truncation, and the magnitude. A NaN result is a NaN, its payload unspecified:
// nothing the engines do with a NaN depends on more than that it is one.
#pragma once

#include <cfloat>
#include <concepts>
#include <cstdint>
#include <cstring>

// The stored fields of an 80-bit extended value.
struct ExtendedBits {
  bool negative = false;
  std::uint16_t exponent = 0;     // biased; 0 for zeros and denormals, 0x7FFF for inf and NaN
  std::uint64_t significand = 0;  // the integer bit included
  friend bool operator==(const ExtendedBits&, const ExtendedBits&) = default;
};

namespace extended_format {
inline constexpr int bias = 16383;
inline constexpr std::uint16_t max_exponent = 0x7FFF;
// A value is significand * 2^lsb with lsb = exponent - 16446 (exponent 0 reads as 1).
inline constexpr int lowest_lsb = 1 - bias - 63;  // -16445, the last bit of the denormals
inline constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;
inline constexpr ExtendedBits quiet_nan{true, max_exponent, top_bit | (top_bit >> 1)};

// The x87 fields nearest to (-1)^negative * m * 2^e (m < 2^128, and a nonzero sticky
// meaning some bits below m), ties to even, beyond the range an infinity.
ExtendedBits round_to_extended(bool negative, unsigned __int128 m, int e, bool sticky = false);
}  // namespace extended_format

class SoftExtended {
 public:
  constexpr SoftExtended() = default;  // +0
  explicit SoftExtended(float value);
  explicit SoftExtended(double value);
  template <std::integral I>
  explicit SoftExtended(I value) : SoftExtended(from_int64(static_cast<std::int64_t>(value))) {}

  static constexpr SoftExtended from_bits(const ExtendedBits& b) {
    SoftExtended r;
    r.b_ = b;
    return r;
  }
  constexpr ExtendedBits bits() const { return b_; }
  // 2^power, exact within the range.
  static SoftExtended pow2(int power);

  explicit operator float() const;
  explicit operator double() const;
  // Toward zero; defined for magnitudes below 2^63.
  explicit operator std::int64_t() const;

  friend SoftExtended operator+(const SoftExtended& a, const SoftExtended& b);
  friend SoftExtended operator-(const SoftExtended& a, const SoftExtended& b) { return a + (-b); }
  friend SoftExtended operator*(const SoftExtended& a, const SoftExtended& b);
  friend constexpr SoftExtended operator-(const SoftExtended& a) {
    SoftExtended r = a;
    r.b_.negative = !r.b_.negative;
    return r;
  }
  SoftExtended& operator+=(const SoftExtended& o) { return *this = *this + o; }
  SoftExtended& operator-=(const SoftExtended& o) { return *this = *this - o; }
  SoftExtended& operator*=(const SoftExtended& o) { return *this = *this * o; }

  friend bool operator==(const SoftExtended& a, const SoftExtended& b) { return compare(a, b) == 0; }
  friend bool operator<(const SoftExtended& a, const SoftExtended& b) { return compare(a, b) == -1; }
  friend bool operator<=(const SoftExtended& a, const SoftExtended& b) {
    const int c = compare(a, b);
    return c == -1 || c == 0;
  }
  friend bool operator>(const SoftExtended& a, const SoftExtended& b) { return b < a; }
  friend bool operator>=(const SoftExtended& a, const SoftExtended& b) { return b <= a; }

  friend constexpr SoftExtended abs(const SoftExtended& a) {
    SoftExtended r = a;
    r.b_.negative = false;
    return r;
  }
  // The nearest integer, ties to even, keeping the sign of a zero.
  friend SoftExtended rint(const SoftExtended& a);
  friend constexpr bool isnan(const SoftExtended& a) {
    return a.b_.exponent == extended_format::max_exponent && (a.b_.significand << 1) != 0;
  }
  friend constexpr bool isinf(const SoftExtended& a) {
    return a.b_.exponent == extended_format::max_exponent && (a.b_.significand << 1) == 0;
  }
  friend constexpr bool isfinite(const SoftExtended& a) { return a.b_.exponent != extended_format::max_exponent; }

 private:
  static SoftExtended from_int64(std::int64_t value);
  // -1, 0, 1 for less, equal, greater; 2 when either is a NaN.
  static int compare(const SoftExtended& a, const SoftExtended& b);

  ExtendedBits b_{};
};

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && (defined(__x86_64__) || defined(__i386__))
#define TWIRL_HAVE_X87_EXTENDED 1

class X87Extended {
 public:
  constexpr X87Extended() = default;
  explicit constexpr X87Extended(float value) : v_(value) {}
  explicit constexpr X87Extended(double value) : v_(value) {}
  template <std::integral I>
  explicit constexpr X87Extended(I value) : v_(static_cast<long double>(value)) {}

  static X87Extended from_bits(const ExtendedBits& b) {
    unsigned char raw[sizeof(long double)] = {};
    std::memcpy(raw, &b.significand, 8);
    const std::uint16_t se = static_cast<std::uint16_t>(b.exponent | (b.negative ? 0x8000 : 0));
    std::memcpy(raw + 8, &se, 2);
    X87Extended r;
    std::memcpy(&r.v_, raw, sizeof raw);
    return r;
  }
  ExtendedBits bits() const {
    unsigned char raw[sizeof(long double)];
    std::memcpy(raw, &v_, sizeof raw);
    ExtendedBits b;
    std::memcpy(&b.significand, raw, 8);
    std::uint16_t se;
    std::memcpy(&se, raw + 8, 2);
    b.negative = (se & 0x8000) != 0;
    b.exponent = se & 0x7FFF;
    return b;
  }
  static X87Extended pow2(int power) { return from_bits(SoftExtended::pow2(power).bits()); }

  explicit constexpr operator float() const { return static_cast<float>(v_); }
  explicit constexpr operator double() const { return static_cast<double>(v_); }
  explicit constexpr operator std::int64_t() const { return static_cast<std::int64_t>(v_); }

  friend constexpr X87Extended operator+(X87Extended a, X87Extended b) { return raw(a.v_ + b.v_); }
  friend constexpr X87Extended operator-(X87Extended a, X87Extended b) { return raw(a.v_ - b.v_); }
  friend constexpr X87Extended operator*(X87Extended a, X87Extended b) { return raw(a.v_ * b.v_); }
  friend constexpr X87Extended operator-(X87Extended a) { return raw(-a.v_); }
  constexpr X87Extended& operator+=(X87Extended o) {
    v_ += o.v_;
    return *this;
  }
  constexpr X87Extended& operator-=(X87Extended o) {
    v_ -= o.v_;
    return *this;
  }
  constexpr X87Extended& operator*=(X87Extended o) {
    v_ *= o.v_;
    return *this;
  }

  friend constexpr bool operator==(X87Extended a, X87Extended b) { return a.v_ == b.v_; }
  friend constexpr bool operator<(X87Extended a, X87Extended b) { return a.v_ < b.v_; }
  friend constexpr bool operator<=(X87Extended a, X87Extended b) { return a.v_ <= b.v_; }
  friend constexpr bool operator>(X87Extended a, X87Extended b) { return a.v_ > b.v_; }
  friend constexpr bool operator>=(X87Extended a, X87Extended b) { return a.v_ >= b.v_; }

  friend constexpr X87Extended abs(X87Extended a) { return raw(__builtin_fabsl(a.v_)); }
  // rintl in the default rounding mode, which nothing in these programs changes.
  friend X87Extended rint(X87Extended a) { return raw(__builtin_rintl(a.v_)); }
  friend constexpr bool isnan(X87Extended a) { return __builtin_isnan(a.v_); }
  friend constexpr bool isinf(X87Extended a) { return __builtin_isinf(a.v_); }
  friend constexpr bool isfinite(X87Extended a) { return __builtin_isfinite(a.v_); }

 private:
  static constexpr X87Extended raw(long double v) {
    X87Extended r;
    r.v_ = v;
    return r;
  }
  long double v_ = 0.0L;
};
#endif

#if defined(TWIRL_HAVE_X87_EXTENDED) && !defined(TWIRL_SOFT_EXTENDED)
using Extended = X87Extended;
#else
using Extended = SoftExtended;
#endif
