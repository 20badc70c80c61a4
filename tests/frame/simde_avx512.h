// The AVX-512 instructions on SIMDe's portable emulation, for the tests that run the AVX-512
// forms' own source on any processor (the *_emulated_test.cpp files): the real intrinsics'
// header first, which the emulation then stands in for, SIMDe with its native names, and,
// inside namespace emulated, what this release of SIMDe leaves out. An includer includes
// the forms' operations inside namespace emulated, between TWIRL_EMULATED_BEGIN and
// TWIRL_EMULATED_END, which make the target attributes empty and the mask types SIMDe's.
#pragma once

#include "frame/fast_kernels.h"

#if __has_include(<simde/x86/avx512.h>) && (defined(__x86_64__) || defined(__aarch64__))
#define TWIRL_EMULATED_AVX512 1
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
// Not among this release's native names where the real header is absent.
#ifndef _MM_FROUND_NO_EXC
#define _MM_FROUND_NO_EXC SIMDE_MM_FROUND_NO_EXC
#endif
#else
#define TWIRL_EMULATED_AVX512 0
#endif

#include <cmath>
#include <cstdint>
#include <cstring>

#if TWIRL_EMULATED_AVX512

namespace emulated {


// Lane by lane through arrays, for the stand-ins below.
template <class T, int n, class V>
void to_lanes(const V& v, T (&x)[n]) {
  static_assert(sizeof(V) == sizeof x);
  std::memcpy(x, &v, sizeof x);
}
template <class V, class T, int n>
V from_lanes(const T (&x)[n]) {
  static_assert(sizeof(V) == sizeof x);
  V v;
  std::memcpy(&v, x, sizeof v);
  return v;
}

// A compare to a mask: bit k set where lane k of a and b, taken as T, satisfy holds.
template <class Mask, class T, class V, class Holds>
Mask lane_mask(const V& a, const V& b, Holds holds) {
  constexpr int n = sizeof(V) / sizeof(T);
  T x[n], y[n];
  to_lanes(a, x);
  to_lanes(b, y);
  std::uint64_t m = 0;
  for (int k = 0; k < n; ++k)
    if (holds(x[k], y[k])) m |= std::uint64_t{1} << k;
  return static_cast<Mask>(m);
}
constexpr auto is_less = [](auto x, auto y) { return x < y; };

// What this release of SIMDe leaves out, by the instructions' definitions, in place of any
// macro of the same name (GCC's own header makes some of them macros when not optimising).
#undef _mm512_cmpgt_epu16_mask
inline simde__mmask32 _mm512_cmpgt_epu16_mask(simde__m512i a, simde__m512i b) {
  return lane_mask<simde__mmask32, std::uint16_t>(a, b, [](auto x, auto y) { return x > y; });
}
#undef _mm512_cmplt_epu16_mask
inline simde__mmask32 _mm512_cmplt_epu16_mask(simde__m512i a, simde__m512i b) {
  return lane_mask<simde__mmask32, std::uint16_t>(a, b, is_less);
}
#undef _mm512_cmplt_epu32_mask
inline simde__mmask16 _mm512_cmplt_epu32_mask(simde__m512i a, simde__m512i b) {
  return lane_mask<simde__mmask16, std::uint32_t>(a, b, is_less);
}
#undef _mm512_cvttps_epi32
inline simde__m512i _mm512_cvttps_epi32(simde__m512 a) {
  float x[16];
  std::int32_t r[16];
  simde_mm512_storeu_ps(x, a);
  // Out of range and NaN give the integer indefinite, 0x80000000.
  for (int k = 0; k < 16; ++k)
    r[k] = x[k] > -2147483904.0f && x[k] < 2147483648.0f ? static_cast<std::int32_t>(x[k]) : INT32_MIN;
  return simde_mm512_loadu_si512(r);
}
#undef _mm512_cvtepi32_epi8
inline simde__m128i _mm512_cvtepi32_epi8(simde__m512i a) {
  std::uint32_t x[16];
  std::uint8_t r[16];
  simde_mm512_storeu_si512(x, a);
  for (int k = 0; k < 16; ++k) r[k] = static_cast<std::uint8_t>(x[k]);
  return simde_mm_loadu_si128(r);
}
#undef _mm512_mask_i32gather_epi32
inline simde__m512i _mm512_mask_i32gather_epi32(simde__m512i source, simde__mmask16 k, simde__m512i index,
                                                const void* base, int scale) {
  std::int32_t s[16], at[16];
  simde_mm512_storeu_si512(s, source);
  simde_mm512_storeu_si512(at, index);
  // Only the lanes the mask sets load anything.
  for (int lane = 0; lane < 16; ++lane)
    if (k >> lane & 1)
      std::memcpy(s + lane, static_cast<const std::uint8_t*>(base) + std::int64_t{at[lane]} * scale, 4);
  return simde_mm512_loadu_si512(s);
}
#undef _mm512_kunpackd
inline simde__mmask64 _mm512_kunpackd(simde__mmask64 a, simde__mmask64 b) {
  return (a & 0xFFFFFFFFu) << 32 | (b & 0xFFFFFFFFu);
}


// A float or double to a 32-bit integer, rounded as the instruction's immediate says; NaN
// and values out of range give the integer indefinite, 0x80000000.
template <class F>
std::int32_t converted(F x, int rounding) {
  F r = x;
  switch (rounding & 3) {
    case _MM_FROUND_TO_NEAREST_INT: r = std::nearbyint(x); break;
    case _MM_FROUND_TO_NEG_INF: r = std::floor(x); break;
    case _MM_FROUND_TO_POS_INF: r = std::ceil(x); break;
    default: r = std::trunc(x); break;
  }
  return r >= F(-2147483648.0) && r < F(2147483648.0) ? static_cast<std::int32_t>(r) : INT32_MIN;
}
#undef _mm512_cvt_roundpd_epi32
inline simde__m256i _mm512_cvt_roundpd_epi32(simde__m512d a, int rounding) {
  double x[8];
  std::int32_t r[8];
  to_lanes(a, x);
  for (int k = 0; k < 8; ++k) r[k] = converted(x[k], rounding);
  return from_lanes<simde__m256i>(r);
}
#undef _mm512_cvt_roundps_epi32
inline simde__m512i _mm512_cvt_roundps_epi32(simde__m512 a, int rounding) {
  float x[16];
  std::int32_t r[16];
  to_lanes(a, x);
  for (int k = 0; k < 16; ++k) r[k] = converted(x[k], rounding);
  return from_lanes<simde__m512i>(r);
}
#undef _mm256_cvttps_epi32
inline simde__m256i _mm256_cvttps_epi32(simde__m256 a) {
  float x[8];
  std::int32_t r[8];
  to_lanes(a, x);
  for (int k = 0; k < 8; ++k) r[k] = converted(x[k], _MM_FROUND_TO_ZERO);
  return from_lanes<simde__m256i>(r);
}
// To the nearest float (the default rounding the tests run in).
#undef _mm512_cvtepi64_ps
inline simde__m256 _mm512_cvtepi64_ps(simde__m512i a) {
  std::int64_t x[8];
  float r[8];
  to_lanes(a, x);
  for (int k = 0; k < 8; ++k) r[k] = static_cast<float>(x[k]);
  return from_lanes<simde__m256>(r);
}
#undef _mm512_cvtpd_ps
inline simde__m256 _mm512_cvtpd_ps(simde__m512d a) {
  double x[8];
  float r[8];
  to_lanes(a, x);
  for (int k = 0; k < 8; ++k) r[k] = static_cast<float>(x[k]);
  return from_lanes<simde__m256>(r);
}
#undef _mm512_cvtepi32_epi16
inline simde__m256i _mm512_cvtepi32_epi16(simde__m512i a) {
  std::uint32_t x[16];
  std::uint16_t r[16];
  to_lanes(a, x);
  for (int k = 0; k < 16; ++k) r[k] = static_cast<std::uint16_t>(x[k]);
  return from_lanes<simde__m256i>(r);
}
#undef _mm512_mulhi_epu16
inline simde__m512i _mm512_mulhi_epu16(simde__m512i a, simde__m512i b) {
  std::uint16_t x[32], y[32];
  to_lanes(a, x);
  to_lanes(b, y);
  for (int k = 0; k < 32; ++k) x[k] = static_cast<std::uint16_t>((std::uint32_t{x[k]} * y[k]) >> 16);
  return from_lanes<simde__m512i>(x);
}
// The count is the low 64 bits; past 63 every bit is the sign.
#undef _mm512_sra_epi64
inline simde__m512i _mm512_sra_epi64(simde__m512i a, simde__m128i count) {
  std::int64_t x[8];
  std::uint64_t c[2];
  to_lanes(a, x);
  to_lanes(count, c);
  const int by = c[0] > 63 ? 63 : static_cast<int>(c[0]);
  for (int k = 0; k < 8; ++k) x[k] >>= by;
  return from_lanes<simde__m512i>(x);
}
#undef _mm256_cmpeq_epi32_mask
inline simde__mmask8 _mm256_cmpeq_epi32_mask(simde__m256i a, simde__m256i b) {
  return lane_mask<simde__mmask8, std::int32_t>(a, b, [](auto x, auto y) { return x == y; });
}
#undef _mm512_cmplt_epi32_mask
inline simde__mmask16 _mm512_cmplt_epi32_mask(simde__m512i a, simde__m512i b) {
  return lane_mask<simde__mmask16, std::int32_t>(a, b, is_less);
}
#undef _mm512_mask_cmplt_epi32_mask
inline simde__mmask16 _mm512_mask_cmplt_epi32_mask(simde__mmask16 k, simde__m512i a, simde__m512i b) {
  return static_cast<simde__mmask16>(k & _mm512_cmplt_epi32_mask(a, b));
}
#undef _mm512_cmplt_epi64_mask
inline simde__mmask8 _mm512_cmplt_epi64_mask(simde__m512i a, simde__m512i b) {
  return lane_mask<simde__mmask8, std::int64_t>(a, b, is_less);
}
#undef _mm256_cmple_epi16_mask
inline simde__mmask16 _mm256_cmple_epi16_mask(simde__m256i a, simde__m256i b) {
  return lane_mask<simde__mmask16, std::int16_t>(a, b, [](auto x, auto y) { return x <= y; });
}
#undef _mm256_mask_mullo_epi32
inline simde__m256i _mm256_mask_mullo_epi32(simde__m256i source, simde__mmask8 k, simde__m256i a, simde__m256i b) {
  std::uint32_t s[8], x[8], y[8];
  to_lanes(source, s);
  to_lanes(a, x);
  to_lanes(b, y);
  for (int lane = 0; lane < 8; ++lane)
    if (k >> lane & 1) s[lane] = x[lane] * y[lane];
  return from_lanes<simde__m256i>(s);
}
#undef _mm256_mask_srli_epi16
inline simde__m256i _mm256_mask_srli_epi16(simde__m256i source, simde__mmask16 k, simde__m256i a, unsigned by) {
  std::uint16_t s[16], x[16];
  to_lanes(source, s);
  to_lanes(a, x);
  for (int lane = 0; lane < 16; ++lane)
    if (k >> lane & 1) s[lane] = by > 15 ? 0 : static_cast<std::uint16_t>(x[lane] >> by);
  return from_lanes<simde__m256i>(s);
}
// Only the lanes the mask sets load anything: the others may lie past the memory's end.
#undef _mm512_maskz_loadu_epi32
inline simde__m512i _mm512_maskz_loadu_epi32(simde__mmask16 k, const void* p) {
  std::int32_t r[16] = {};
  for (int lane = 0; lane < 16; ++lane)
    if (k >> lane & 1) std::memcpy(r + lane, static_cast<const std::uint8_t*>(p) + 4 * lane, 4);
  return from_lanes<simde__m512i>(r);
}

}  // namespace emulated

#undef TWIRL_AVX2
#define TWIRL_AVX2
#undef TWIRL_AVX512
#define TWIRL_AVX512
#define __mmask8 simde__mmask8
#define __mmask16 simde__mmask16
#define __mmask32 simde__mmask32
#define __mmask64 simde__mmask64

#endif  // TWIRL_EMULATED_AVX512

// Why the emulated tests skip where they do.
inline constexpr const char* emulation_missing = "SIMDe's AVX-512 headers are not installed for this build";
