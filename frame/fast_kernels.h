// Inside frame/ only: whether this build carries the AVX2 forms at all. They are compiled
// per function with a target attribute, never with a global -mavx2, so the rest of the
// program runs on any x86-64 and the forms are only entered after the processor check.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TWIRL_AVX2_KERNELS 1
#define TWIRL_AVX2 __attribute__((target("avx2")))
#else
#define TWIRL_AVX2_KERNELS 0
#define TWIRL_AVX2
#endif

// For the tests of frame/ only: the per-pixel engines' fast form drawn from the given steps,
// as if a view had produced them (rounded: PipelinedFloatingRotateScale's, else
// MathematicalRotateScale's). Steps no view gives can be chosen so that a coordinate lies
// within a hair of a rounding boundary. False, with nothing drawn, where the plain form
// would draw such steps or the processor has no AVX2.
bool per_pixel_from_steps(bool rounded, float cosas, float sinas);
