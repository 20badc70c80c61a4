// The forms a test draws in: each level of instructions, and the tiles drawn portably,
// which every processor runs; and why a level cannot run on this processor or build.
#pragma once

#include <ostream>

#include "frame/fast_kernels.h"
#include "frame/fast_paths.h"

struct Forms {
  const char* name;
  SimdLevel level;
  bool portable_tiles;
};

inline std::ostream& operator<<(std::ostream& os, const Forms& f) { return os << f.name; }

inline constexpr Forms all_forms[] = {
    {"avx512", SimdLevel::avx512, false}, {"avx2", SimdLevel::avx2, false},          {"wasm", SimdLevel::wasm, false},
    {"none", SimdLevel::none, false},     {"portable_tiles", SimdLevel::none, true},
};

// Why a level cannot run here, or null where it can.
inline const char* level_missing(SimdLevel level) {
  if (simd_level_within(level, processor_simd_level())) return nullptr;
  if (level == SimdLevel::wasm) return "this build is not for WebAssembly SIMD";
  if (!TWIRL_AVX2_KERNELS) return "this build has no AVX2 or AVX-512 forms";
  return level == SimdLevel::avx512 ? "this processor lacks AVX-512 F, BW, VL, DQ or VBMI"
                                    : "this processor lacks AVX2";
}

// The level of this build's plain vector forms: WebAssembly SIMD in the browser build (whose
// frame library alone is built for it, frame/CMakeLists.txt), else AVX2.
#ifdef __EMSCRIPTEN__
inline constexpr SimdLevel vector_level = SimdLevel::wasm;
#else
inline constexpr SimdLevel vector_level = SimdLevel::avx2;
#endif
