// The one place that chooses the forms: the level found in the processor, the level taken
// from TWIRL_SIMD, and the table of kernels (kernels.h) the dispatched engines and filters
// take, set by those and by the tests' forcing calls. Only this file asks the level.
#include "frame/fast_paths.h"

#include <cstdlib>
#include <cstring>

#include "frame/kernels.h"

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
  // Every engine that runs a module built for WebAssembly SIMD has it.
  return SimdLevel::wasm;
#else
  return SimdLevel::none;
#endif
}

// The table of each level this build has; the portable one for the others.
const FrameKernels& level_kernels(SimdLevel level) {
  switch (level) {
#if TWIRL_AVX2_KERNELS
    case SimdLevel::avx2: return avx2_kernels;
    case SimdLevel::avx512: return avx512_kernels;
#endif
#if TWIRL_WASM_KERNELS
    case SimdLevel::wasm: return wasm_kernels;
#endif
    default: return portable_kernels;
  }
}

// A level's table with the AVX-512 forms' methods in plain C++ wherever they would draw and
// wherever the level's own forms would: the 16.16 views whose tiles fit by the portable
// tiles (the others as the level draws them, by the steps of a 200-column window), and every
// per-pixel view by the portable blocks.
FrameKernels with_portable_tiles(const FrameKernels& level) {
  FrameKernels k = level;
  k.fixed_tiles = {draw_span_tiles_portable, "portable tiles"};
  k.fixed_window = {nullptr, nullptr};
  k.per_pixel_doubles = {draw_blocks_portable<false>, draw_blocks_portable<true>, "portable blocks"};
  k.per_pixel_integers = k.per_pixel_doubles;
  k.per_pixel_aligned = {draw_blocks_portable<false>, draw_blocks_portable<true>, "portable aligned blocks"};
  return k;
}

const SimdLevel processor_level = found_level();

// Read once: the environment does not change the choice while the program runs. (The
// programs stop at a TWIRL_SIMD that names no level, with their other settings.)
const SimdLevel chosen_level =
    simd_level_wanted(processor_level, std::getenv("TWIRL_SIMD"), std::getenv("TWIRL_NO_SIMD"));
SimdLevel active_level = chosen_level;
bool portable_tiles = false;
FrameKernels portable_tiles_kernels;
const FrameKernels* active = &level_kernels(chosen_level);

void choose() {
  if (!portable_tiles) {
    active = &level_kernels(active_level);
    return;
  }
  portable_tiles_kernels = with_portable_tiles(level_kernels(active_level));
  active = &portable_tiles_kernels;
}

}  // namespace

constinit const FrameKernels portable_kernels = {
    SimdLevel::none,
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {draw_per_pixel_doubles<false>, draw_per_pixel_doubles<true>, "portable"},
    {draw_aligned<false>, draw_aligned<true>, "portable aligned"},
    {draw_per_pixel_integers<false>, draw_per_pixel_integers<true>, "portable integer"},
    {bilinear_rows, "portable"},
    {trilinear_rows, "portable"},
    {hyperlinear_rows, 2, "portable"},
};

const FrameKernels& frame_kernels() { return *active; }

SimdLevel simd_level_wanted(SimdLevel processor, const char* simd, const char* no_simd, bool* unknown) {
  const bool refused = no_simd != nullptr && *no_simd != '\0' && std::strcmp(no_simd, "0") != 0;
  SimdLevel asked = processor;
  if (simd != nullptr && !simd_level_named(simd, asked) && unknown != nullptr) *unknown = true;
  if (refused) return SimdLevel::none;
  return simd_level_within(asked, processor) ? asked : processor;
}

SimdLevel processor_simd_level() { return processor_level; }

SimdLevel simd_level() { return active_level; }

bool simd_paths_active() { return active_level != SimdLevel::none; }

void force_simd_level(SimdLevel level) {
  active_level = simd_level_within(level, processor_level) ? level : processor_level;
  choose();
}

void restore_simd_level() {
  active_level = chosen_level;
  choose();
}

void force_portable_paths(bool force) {
  if (force) force_simd_level(SimdLevel::none);
  else restore_simd_level();
}

void force_portable_tiles(bool force) {
  portable_tiles = force;
  choose();
}

const char* engine_form(const EngineEntry& engine, float scale, float angle) {
  return engine.form ? engine.form(scale, angle) : "reference";
}

const char* filter_form() { return frame_kernels().bilinear.name; }
