// The six-byte real that TWIRLITE keeps its view in, done in software as the
// compact program has no floating-point unit to lean on.
//
// Stored form, six bytes: byte 0 is the exponent biased by 129 (0 means the value
// is zero, whatever the other bytes hold); bytes 1 to 5 hold the 39-bit fraction,
// lowest byte first, with the sign in the top bit of byte 5. The significand is the
// fraction with an implied leading one, 40 bits, so a value is
//     (-1)^sign * (2^39 + fraction) * 2^(exponent - 168).
// The stored form is the value: every operation rounds its exact result to the
// nearest six-byte real, ties to the even significand. A result too large for the
// exponent byte ends the program through the run-time error stop with 205; one too
// small to reach the smallest exponent becomes zero.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "frame/extended.h"

class Real48 {
 public:
  using Bytes = std::array<std::uint8_t, 6>;

  constexpr Real48() = default;  // zero

  // Raw access to the stored form. An exponent byte of 0 is stored as six zero
  // bytes, so two reals are equal exactly when their bytes are.
  static Real48 from_bytes(const Bytes& bytes);
  constexpr const Bytes& bytes() const { return raw_; }

  // The six-byte real nearest to a decimal number written as [+|-]digits[.digits]
  // with an optional exponent (e or E, then [+|-]digits), computed from the exact
  // rational value (up to 60 significant digits). parse_decimal gives nothing for
  // a malformed text, more digits, or a value beyond the type's range (one below
  // its smallest exponent is zero); from_decimal throws std::invalid_argument then.
  // A constant such as 3.14159/256 is from_decimal("3.14159").times_pow2(-8):
  // scaling by a power of two commutes with the rounding, so this is the real
  // nearest to the quotient itself.
  static std::optional<Real48> parse_decimal(std::string_view text);
  static Real48 from_decimal(std::string_view text);

  static Real48 from_int(std::int32_t value);  // exact
  // Rounded once, from the extended value's exact value; infinity or NaN is the
  // overflow stop (205) like any value too large.
  static Real48 from_extended(Extended value);
  Extended to_extended() const;  // exact

  bool is_zero() const { return raw_[0] == 0; }
  bool is_negative() const { return raw_[0] != 0 && (raw_[5] & 0x80) != 0; }

  // Times 2^power, exact unless the exponent leaves the type's range.
  Real48 times_pow2(int power) const;

  friend Real48 operator+(const Real48& a, const Real48& b);
  friend Real48 operator-(const Real48& a, const Real48& b);
  friend Real48 operator*(const Real48& a, const Real48& b);
  friend Real48 operator-(const Real48& a);
  friend bool operator==(const Real48& a, const Real48& b) = default;

  // Rounded to the nearest integer, halves away from zero. round_to_int32 gives
  // false and leaves out alone when the result does not fit a signed 32-bit
  // integer; round_or_stop takes the run-time error stop with 207 then.
  bool round_to_int32(std::int32_t& out) const;
  std::int32_t round_or_stop() const;

  // The 17-character readout form: sign position (blank or '-'), one digit, '.',
  // ten digits, 'E', exponent sign, two exponent digits. The first twelve
  // significant digits of the exact stored value are rounded to eleven on the
  // twelfth, 5 and above rounding up. No terminating zero.
  std::array<char, 17> text() const;

 private:
  Bytes raw_{};
};

// Sine and cosine of the stored value (radians), the exact values rounded once to the
// six-byte form.
Real48 sin(const Real48& x);
Real48 cos(const Real48& x);
