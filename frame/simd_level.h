// The levels of instructions the faster forms of frame/ may use, and their names as
// TWIRL_SIMD gives them: names and plain values only, no calls, so that the frame library,
// which takes the level, and the hosts' settings, which refuse a name of no level, read
// one list.
#pragma once

#include <cstring>
#include <iterator>

// Each level may use what the levels below it on its own line use:
//   none: the plain and portable forms, which every processor runs
//   avx2: the AVX2 forms (x86-64)
//   avx512: the AVX2 forms and the AVX-512 ones (F, BW, VL, DQ and VBMI, the byte permutes)
//   wasm: the WebAssembly SIMD forms (a module built for it, as the page's are)
enum class SimdLevel { none, avx2, avx512, wasm };

struct SimdLevelName {
  SimdLevel level;
  const char* name;
};

inline constexpr SimdLevelName simd_level_names[] = {
    {SimdLevel::none, "none"},
    {SimdLevel::avx2, "avx2"},
    {SimdLevel::avx512, "avx512"},
    {SimdLevel::wasm, "wasm"},
};

// For messages: the names, as a list in words.
inline constexpr const char* simd_level_choices = "none, avx2, avx512 or wasm";

// The next level down on the level's line; none for none.
constexpr SimdLevel simd_level_below(SimdLevel level) {
  return level == SimdLevel::avx512 ? SimdLevel::avx2 : SimdLevel::none;
}

// Whether a processor whose best level is best has level.
constexpr bool simd_level_within(SimdLevel level, SimdLevel best) {
  for (;; best = simd_level_below(best)) {
    if (best == level) return true;
    if (best == SimdLevel::none) return false;
  }
}

inline const char* simd_level_name(SimdLevel level) {
  for (const SimdLevelName& n : simd_level_names)
    if (n.level == level) return n.name;
  return "none";
}

// The level text names, exactly; false for any other text, the empty one included.
inline bool simd_level_named(const char* text, SimdLevel& level) {
  for (const SimdLevelName& n : simd_level_names)
    if (std::strcmp(text, n.name) == 0) {
      level = n.level;
      return true;
    }
  return false;
}

inline constexpr int simd_level_count = static_cast<int>(std::size(simd_level_names));
