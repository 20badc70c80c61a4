// Inside frame/ only: the table of kernels each level of instructions draws with, and the
// one that is active. Each instruction set's file (engines_avx2.cpp, engines_avx512.cpp,
// engines_wasm.cpp) exports its level's table; fast_paths.cpp holds the portable one and
// makes one of them active from the start-up level, TWIRL_SIMD and the tests' forcing
// calls. The family files (fast_engines_*.cpp, fast_filters.cpp) keep the choices that
// depend on the view (whether a view's tiles fit, whether it is aligned, exact in doubles
// or in 64-bit counts) and ask the active table for the kernel of each: a kernel's name
// stands in the same entry as its function, so the form a report names is the form that
// ran. An entry without a function has no form at that level: the plain form draws.
#pragma once

#include "frame/engine_math.h"
#include "frame/fast_kernels.h"
#include "frame/simd_level.h"

struct PerPixelView;  // frame/per_pixel.h

// The 16.16 engines' narrow views (FixedSteps::wide not set). A tile form may say which
// views its tiles fit (fits); without it, fixed_tiles_fit does.
struct FixedKernel {
  void (*draw)(const FixedSteps&);
  const char* name;
  bool (*fits)(const FixedSteps&) = nullptr;
};

// A 16.16 window of the given columns from column 60 (200, or twirlite's 201), whatever its
// sums: the wrapping ones too.
struct FixedWindowKernel {
  void (*draw)(const FixedSteps&, int columns);
  const char* name;
};

// RotateScale.
struct RotateKernel {
  void (*draw)(const FloatSteps&);
  const char* name;
};

// The per-pixel engines: MathematicalRotateScale's coordinates (truncated) and
// PipelinedFloatingRotateScale's (rounded).
struct PerPixelKernel {
  void (*truncated)(const PerPixelView&);
  void (*rounded)(const PerPixelView&);
  const char* name;
};

struct FilterKernel {
  void (*run)();
  const char* name;
};

// hyperlinear_columns(columns) for columns from min_columns to 199; fewer take the
// portable form.
struct HyperlinearKernel {
  void (*run)(int columns);
  int min_columns;
  const char* name;
};

struct FrameKernels {
  SimdLevel level;
  FixedKernel fixed_tiles;  // the narrow views whose tiles fit (fixed_tiles_fit)
  FixedKernel fixed;        // the other narrow views
  FixedWindowKernel fixed_window;
  RotateKernel rotate;
  PerPixelKernel per_pixel_doubles;   // views exact in doubles
  PerPixelKernel per_pixel_aligned;   // views near the picture's axes
  PerPixelKernel per_pixel_integers;  // views exact only in 64-bit counts of their unit
  FilterKernel bilinear, trilinear;
  HyperlinearKernel hyperlinear;
};

// The table the dispatched engines and filters take now.
const FrameKernels& frame_kernels();

// The levels' tables: the portable one (fast_paths.cpp), every processor's, and those of
// this build's instruction sets.
extern const FrameKernels portable_kernels;
#if TWIRL_AVX2_KERNELS
extern const FrameKernels avx2_kernels;    // engines_avx2.cpp
extern const FrameKernels avx512_kernels;  // engines_avx512.cpp
#endif
#if TWIRL_WASM_KERNELS
extern const FrameKernels wasm_kernels;  // engines_wasm.cpp
// The 16.16 engines by sixteen-pixel tiles (engines_wasm_tiles.cpp), and the narrow views
// they fit: some shape of tile reads at most eight rows of the picture.
bool fixed_tiles16_fit(const FixedSteps& st);
void draw_fixed_tiles16_wasm(const FixedSteps& st);
#endif

// The portable kernels the tables share (fast_engines_float.cpp, fast_filters.cpp): the
// per-pixel engines pixel by pixel in doubles, in 64-bit integers, by the aligned form, and
// by the AVX-512 forms' blocks in plain C++; the filters row by row.
template <bool rounded>
void draw_per_pixel_doubles(const PerPixelView& v);
template <bool rounded>
void draw_per_pixel_integers(const PerPixelView& v);
template <bool rounded>
void draw_aligned(const PerPixelView& v);
template <bool rounded>
void draw_blocks_portable(const PerPixelView& v);
void bilinear_rows();
void trilinear_rows();
void hyperlinear_rows(int columns);

#if TWIRL_AVX2_KERNELS
// The AVX2 kernels the AVX-512 table keeps (engines_avx2.cpp).
TWIRL_AVX2 void draw_fixed_avx2(const FixedSteps& st);
TWIRL_AVX2 void draw_rotate_avx2(const FloatSteps& st);
#endif
