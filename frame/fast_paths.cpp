#include "frame/fast_paths.h"

#include <cstdlib>
#include <cstring>

#include "frame/fast_kernels.h"

namespace {

bool cpu_has_avx2() {
#if TWIRL_AVX2_KERNELS
  // libgcc's check covers the operating system's side too: it reports AVX2 only when the
  // upper halves of the vector registers are saved across task switches.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#elif TWIRL_WASM_KERNELS
  // Not AVX2, but this build's own vector forms, which every engine that runs it has.
  return true;
#else
  return false;
#endif
}

// Read once: the environment does not change the choice while the program runs.
const bool simd_found = simd_wanted(cpu_has_avx2(), std::getenv("TWIRL_NO_SIMD"));
bool forced_portable = false;

}  // namespace

bool simd_wanted(bool avx2, const char* no_simd) {
  const bool refused = no_simd != nullptr && *no_simd != '\0' && std::strcmp(no_simd, "0") != 0;
  return avx2 && !refused;
}

bool simd_paths_active() { return simd_found && !forced_portable; }

void force_portable_paths(bool force) { forced_portable = force; }

const char* engine_form(const EngineEntry& engine, float scale, float angle) {
  return engine.form ? engine.form(scale, angle) : "reference";
}

const char* filter_form() {
  if (!simd_paths_active()) return "portable";
  return TWIRL_WASM_KERNELS ? "wasm simd" : "avx2";
}
