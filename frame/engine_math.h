// What the engines share beneath their public form: the conversions that have to stay
// defined for every scale and angle, and the values each engine computes once per call.
// The per-call values are functions of their own so that the tests can hold them against
// views whose steps are known, and so that an engine and its test cannot drift apart.
//
// Extreme views. Up to |scale| 230 every engine is the plain 32-bit arithmetic. Beyond it,
// where 16.16 coordinates stop fitting 32 bits, the two 16.16 engines step in 64 bits
// instead (chosen once per call), with sinas and cosas saturated at 2^40, so the window
// keeps showing the true mapping of their steps, which at huge scales is black but for the
// centre texel. The float engines test a coordinate against the picture before converting
// it, so a value too large for any integer, or an infinity, is simply outside; and
// PipelinedFloatingRotateScale tests its rounded extended values, so a coordinate beyond the
// 16-bit range is outside, as the 16-bit store's negative "indefinite" would make it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "frame/engines.h"
#include "frame/extended.h"
#include "frame/trig.h"

// The pixels are fixed by extended arithmetic (64-bit significand, frame/extended.h) and IEEE
// floats: an overflowing float becomes an infinity, which every bounds test below rejects.
static_assert(std::numeric_limits<float>::is_iec559);

// A 16.16 step of 2^40 is 2^24 texels per window pixel. From there on, every pixel but the
// window centre lies at least 2^24 texels from the texture centre, so holding a larger step
// at 2^40 changes no pixel, and it keeps every sum the 64-bit stepping forms far from overflow.
inline constexpr std::int64_t step_limit = std::int64_t{1} << 40;

// The per-call values below are templates over the extended form only so that the tests can
// hold the software form to the x87 one; the engines use Extended.

// Truncation toward zero, saturated at the step limit. A NaN (only a non-finite angle can
// give one) becomes 0, which leaves the window filled with the centre texel.
template <class E>
std::int64_t truncate_step(E v) {
  const E limit(step_limit);
  if (isnan(v)) return 0;
  if (v >= limit) return step_limit;
  if (v <= -limit) return -step_limit;
  return static_cast<std::int64_t>(v);
}

// Rounding to nearest, ties to even (the default rounding mode, which nothing here changes),
// saturated like truncate_step.
template <class E>
std::int64_t round_step(E v) {
  return truncate_step(rint(v));
}

// The per-call values of the two 16.16 engines. The steps are held in 64 bits so that one
// struct serves both the 32-bit stepping and the wide one.
struct FixedSteps {
  std::int64_t sinas;  // added to x per row, subtracted from y per column
  std::int64_t cosas;  // added to x per column and to y per row
  std::int64_t xc;     // texture point of window pixel (0, 0)
  std::int64_t yc;
  // Some 16.16 value of the call leaves the signed 32-bit range, so the call steps in 64 bits.
  // Never set while |scale| <= 230.
  bool wide;
};

inline FixedSteps fixed_steps(std::int64_t sinas, std::int64_t cosas) {
  FixedSteps st;
  st.sinas = sinas;
  st.cosas = cosas;
  st.xc = 0xA00000 - 100 * (cosas + sinas);
  st.yc = 0x640000 - 100 * (cosas - sinas);
  // The largest magnitude any coordinate reaches, the position one past the last pixel and
  // one past the last row included (|dx|, |dy| <= 100). Up to it, 32-bit stepping is exact.
  const std::int64_t reach = 0xA00000 + 100 * (std::llabs(cosas) + std::llabs(sinas));
  st.wide = reach > std::numeric_limits<std::int32_t>::max();
  return st;
}

// FastRotateScale: sin(-angle) * 65536.0 * scale, truncated. The negation is exact; 65536.0
// is the float constant the products are scaled by.
template <class E>
FixedSteps fast_steps_in(float scale, float angle) {
  const auto [sine, cosine] = sincos(-E(angle));
  const E s(scale);
  const E unit(65536.0f);
  return fixed_steps(truncate_step(sine * unit * s), truncate_step(cosine * unit * s));
}

// PipelinedFixedRotateScale: sin(-angle) * scale * fixedconst, rounded.
template <class E>
FixedSteps pipelined_fixed_steps_in(float scale, float angle) {
  const auto [sine, cosine] = sincos(-E(angle));
  const E s(scale);
  const E one(fixedconst);
  return fixed_steps(round_step(sine * s * one), round_step(cosine * s * one));
}

inline FixedSteps fast_steps(float scale, float angle) { return fast_steps_in<Extended>(scale, angle); }
inline FixedSteps pipelined_fixed_steps(float scale, float angle) {
  return pipelined_fixed_steps_in<Extended>(scale, angle);
}

// A narrow view's steps and start as the plain stepping's 32-bit words, which the faster
// forms step as it does, wrapping as its registers do.
struct FixedWords {
  std::uint32_t sinas, cosas, xc, yc;
};

inline FixedWords fixed_words(const FixedSteps& st) {
  return {static_cast<std::uint32_t>(st.sinas), static_cast<std::uint32_t>(st.cosas), static_cast<std::uint32_t>(st.xc),
          static_cast<std::uint32_t>(st.yc)};
}

// Both 16.16 engines' fallback when FixedSteps::wide is set: the same mapping stepped in
// 64-bit integers, so that the picture stays the true 16.16 mapping instead of wrapping.
void draw_fixed_wide(const FixedSteps& st);

// The per-call values of RotateScale, all rounded to 32-bit float.
struct FloatSteps {
  float sinas;  // scale * sin(-angle)
  float cosas;  // scale * cos(-angle)
  float xc;     // texture point of window pixel (0, 0)
  float yc;
};

template <class E>
FloatSteps rotate_steps_in(float scale, float angle) {
  const auto [sine, cosine] = sincos(-E(angle));
  const E s(scale);
  FloatSteps st;
  st.sinas = static_cast<float>(sine * s);
  st.cosas = static_cast<float>(cosine * s);
  const E sinas(st.sinas);
  const E cosas(st.cosas);
  const E hundred(100);
  st.xc = static_cast<float>(E(160) - (cosas + sinas) * hundred);
  st.yc = static_cast<float>(hundred - (cosas - sinas) * hundred);
  return st;
}

inline FloatSteps rotate_steps(float scale, float angle) { return rotate_steps_in<Extended>(scale, angle); }

// The two per-pixel engines work with the sine and cosine of the angle itself.
struct FloatTrig {
  float sinas;  // scale * sin(angle)
  float cosas;  // scale * cos(angle)
};

template <class E>
FloatTrig per_pixel_trig_in(float scale, float angle) {
  const auto [sine, cosine] = sincos(E(angle));
  const E s(scale);
  return {static_cast<float>(sine * s), static_cast<float>(cosine * s)};
}

inline FloatTrig per_pixel_trig(float scale, float angle) { return per_pixel_trig_in<Extended>(scale, angle); }
