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
    {"avx512", SimdLevel::avx512, false},
    {"avx2", SimdLevel::avx2, false},
    {"none", SimdLevel::none, false},
    {"portable_tiles", SimdLevel::none, true},
};

// Why a level cannot run here, or null where it can.
inline const char* level_missing(SimdLevel level) {
  if (level <= processor_simd_level()) return nullptr;
  if (!TWIRL_AVX2_KERNELS)
    return TWIRL_WASM_KERNELS ? "this build's WebAssembly SIMD forms stand at avx2" : "this build has no vector forms";
  return level == SimdLevel::avx512 ? "this processor lacks AVX-512 F, BW, VL, DQ or VBMI"
                                    : "this processor lacks AVX2";
}
