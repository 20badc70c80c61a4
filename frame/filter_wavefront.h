// The filters as a wavefront of rows (wavefront_bands.h, built for AVX2 in filters_avx2.cpp,
// for AVX-512 in filters_avx512.cpp and for WebAssembly SIMD in filters_wasm.cpp): internal
// to frame/, the filter kernels of the levels' tables (kernels.h). Each writes the plain
// form's bytes.
#pragma once

#include "frame/fast_kernels.h"

#if TWIRL_AVX2_KERNELS
void bilinear_wavefront_avx2();
void trilinear_wavefront_avx2();
// hyperlinear_columns(columns) for columns of at least 32.
void hyperlinear_wavefront_avx2(int columns);

// The same with AVX-512 BW and VL (filters_avx512.cpp), for the level avx512.
void bilinear_wavefront_avx512();
void trilinear_wavefront_avx512();
void hyperlinear_wavefront_avx512(int columns);
#endif

#if TWIRL_WASM_KERNELS
void bilinear_wavefront_wasm();
void trilinear_wavefront_wasm();
// hyperlinear_columns(columns) for columns of at least 16.
void hyperlinear_wavefront_wasm(int columns);
#endif
