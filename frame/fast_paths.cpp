#include "frame/fast_paths.h"

#include <cstdlib>
#include <cstring>

#include "frame/fast_kernels.h"

namespace {

SimdLevel found_level() {
#if TWIRL_AVX2_KERNELS
  // libgcc's check covers the operating system's side too: it reports AVX2 and AVX-512 only
  // when the vector registers' upper parts (and the mask registers) are saved across task
  // switches.
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return SimdLevel::none;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi"))
    return SimdLevel::avx512;
  return SimdLevel::avx2;
#elif TWIRL_WASM_KERNELS
  // Not AVX2, but this build's own vector forms, which every engine that runs it has: the
  // level avx2 stands for them here, and avx512 is never found.
  return SimdLevel::avx2;
#else
  return SimdLevel::none;
#endif
}

const SimdLevel processor_level = found_level();

// Read once: the environment does not change the choice while the program runs. (The
// programs stop at a TWIRL_SIMD that names no level, with their other settings.)
const SimdLevel chosen_level =
    simd_level_wanted(processor_level, std::getenv("TWIRL_SIMD"), std::getenv("TWIRL_NO_SIMD"));
SimdLevel active_level = chosen_level;
bool portable_tiles = false;

}  // namespace

const char* simd_level_name(SimdLevel level) {
  switch (level) {
    case SimdLevel::avx2: return "avx2";
    case SimdLevel::avx512: return "avx512";
    default: return "none";
  }
}

SimdLevel simd_level_wanted(SimdLevel processor, const char* simd, const char* no_simd, bool* unknown) {
  const bool refused = no_simd != nullptr && *no_simd != '\0' && std::strcmp(no_simd, "0") != 0;
  SimdLevel asked = processor;
  if (simd != nullptr && *simd != '\0') {
    bool named = false;
    for (const SimdLevel l : {SimdLevel::none, SimdLevel::avx2, SimdLevel::avx512})
      if (std::strcmp(simd, simd_level_name(l)) == 0) {
        asked = l;
        named = true;
      }
    if (!named && unknown != nullptr) *unknown = true;
  }
  if (refused) return SimdLevel::none;
  return asked < processor ? asked : processor;
}

SimdLevel processor_simd_level() { return processor_level; }

SimdLevel simd_level() { return active_level; }

bool simd_paths_active() { return active_level >= SimdLevel::avx2; }

void force_simd_level(SimdLevel level) { active_level = level < processor_level ? level : processor_level; }

void restore_simd_level() { active_level = chosen_level; }

void force_portable_paths(bool force) {
  if (force) force_simd_level(SimdLevel::none);
  else restore_simd_level();
}

void force_portable_tiles(bool force) { portable_tiles = force; }

bool portable_tiles_forced() { return portable_tiles; }

const char* engine_form(const EngineEntry& engine, float scale, float angle) {
  return engine.form ? engine.form(scale, angle) : "reference";
}

const char* filter_form() {
  if (!simd_paths_active()) return "portable";
  if (TWIRL_WASM_KERNELS) return "wasm simd";
  return simd_level() >= SimdLevel::avx512 ? "avx512" : "avx2";
}
