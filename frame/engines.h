// The five interchangeable rotate/scale engines and the table the interactive loop picks
// them from. Each draws the whole 200x200 window of composite (rows 0..199, columns
// 60..259) from texture, turned by angle (radians) and reduced by scale about texture
// point (160, 100), and writes nothing outside the window.
#pragma once

#include <cstdint>

void FastRotateScale(float scale, float angle);               // 16.16 stepping, truncated steps
void RotateScale(float scale, float angle);                   // 32-bit float stepping
void MathematicalRotateScale(float scale, float angle);       // per-pixel float evaluation
void PipelinedFixedRotateScale(float scale, float angle);     // 16.16 stepping, rounded steps
void PipelinedFloatingRotateScale(float scale, float angle);  // per-pixel extended, rounded

// The texture centre and the 16.16 one that the pipelined engines take from memory.
extern const float widthconst;         // 160.0
extern const float heightconst;        // 100.0
extern const std::int32_t fixedconst;  // 65536

using EngineFunction = void (*)(float scale, float angle);

struct EngineEntry {
  const char* name;
  char key;  // the selecting key, upper case; the loop accepts either case
  EngineFunction draw;
};

// Indexed by the engine selector: 0 FastRotateScale, 1 RotateScale, 2 MathematicalRotateScale,
// 3 PipelinedFixedRotateScale, 4 PipelinedFloatingRotateScale. An engine added to the
// table needs engine_count raised with it; the definition does not compile until the two
// agree. The bound makes the table iterable with a range-for wherever this is included.
constexpr int engine_count = 5;
extern const EngineEntry engine_table[engine_count];
