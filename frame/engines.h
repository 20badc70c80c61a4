// The five interchangeable rotate/scale engines and the table the interactive loop picks
// them from. Each draws the whole 200x200 window of composite (rows 0..199, columns
// 60..259) from texture, turned by angle (radians) and reduced by scale about texture
// point (160, 100), and writes nothing outside the window.
#pragma once

#include <cstdint>
#include <iterator>

// The plain forms. They define every byte an engine draws.
void FastRotateScale(float scale, float angle);               // 16.16 stepping, truncated steps
void RotateScale(float scale, float angle);                   // 32-bit float stepping
void MathematicalRotateScale(float scale, float angle);       // per-pixel float evaluation
void PipelinedFixedRotateScale(float scale, float angle);     // 16.16 stepping, rounded steps
void PipelinedFloatingRotateScale(float scale, float angle);  // per-pixel extended, rounded

// What the loop runs for each of them: the fastest form this processor has that writes the
// same bytes as the plain one (frame/fast_engines_*.cpp, by the plain forms' files), chosen
// at run time, or the plain form itself where there is no faster one or the view needs it.
void FastRotateScale_fast(float scale, float angle);
void RotateScale_fast(float scale, float angle);
void MathematicalRotateScale_fast(float scale, float angle);
void PipelinedFixedRotateScale_fast(float scale, float angle);
void PipelinedFloatingRotateScale_fast(float scale, float angle);

// The form each of those takes at a view, for reports and tests (see engine_form).
const char* FastRotateScale_form(float scale, float angle);
const char* RotateScale_form(float scale, float angle);
const char* MathematicalRotateScale_form(float scale, float angle);
const char* PipelinedFixedRotateScale_form(float scale, float angle);
const char* PipelinedFloatingRotateScale_form(float scale, float angle);

#ifdef TWIRL_EXAMPLE_ENGINE
// The worked example of an engine of one's own (docs/example_engine.cpp).
void DoubleRotateScale(float scale, float angle);
#endif

// The texture centre and the 16.16 one that the pipelined engines take from memory.
extern const float widthconst;         // 160.0
extern const float heightconst;        // 100.0
extern const std::int32_t fixedconst;  // 65536

using EngineFunction = void (*)(float scale, float angle);
using FormFunction = const char* (*)(float scale, float angle);

struct EngineEntry {
  const char* name;
  char key;                     // the selecting key, upper case; the loop accepts either case
  EngineFunction draw;          // what the loop calls
  EngineFunction reference;     // the plain form; draw must write exactly its bytes
  FormFunction form = nullptr;  // which form draw takes at a view; none: draw is one form
  // Frames a second on the 100 MHz 486 of the closing text, where the machine is paced as
  // one (TWIRL_PACE=486); 0 for an engine it never ran.
  double fps_486 = 0;
};

// Indexed by the engine selector: 0 FastRotateScale, 1 RotateScale, 2 MathematicalRotateScale,
// 3 PipelinedFixedRotateScale, 4 PipelinedFloatingRotateScale. This is the one list the
// loop, the benchmarks, the accuracy report and the fast-path tests walk, so an engine
// added here (draw and reference both its own function, if it has no faster form) is
// selectable by its key, measured and compared with no other change. The 486 rates are
// the closing text's ladder: M=~4.5fps F=~6fps X=~12fps N=~22fps A=~34fps.
inline constexpr EngineEntry engine_table[] = {
    {"FastRotateScale", 'N', FastRotateScale_fast, FastRotateScale, FastRotateScale_form, 22},
    {"RotateScale", 'F', RotateScale_fast, RotateScale, RotateScale_form, 6},
    {"MathematicalRotateScale", 'M', MathematicalRotateScale_fast, MathematicalRotateScale,
     MathematicalRotateScale_form, 4.5},
    {"PipelinedFixedRotateScale", 'A', PipelinedFixedRotateScale_fast, PipelinedFixedRotateScale,
     PipelinedFixedRotateScale_form, 34},
    {"PipelinedFloatingRotateScale", 'X', PipelinedFloatingRotateScale_fast, PipelinedFloatingRotateScale,
     PipelinedFloatingRotateScale_form, 12},
#ifdef TWIRL_EXAMPLE_ENGINE
    {"DoubleRotateScale", 'D', DoubleRotateScale, DoubleRotateScale},
#endif
};
inline constexpr int engine_count = static_cast<int>(std::size(engine_table));
