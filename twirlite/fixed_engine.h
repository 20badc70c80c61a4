// TWIRLITE's rotate/scale engine: 16.16 fixed-point stepping over a window of 201
// columns (60..260) and 200 rows, with its steps formed in six-byte reals.
#pragma once

#include <cstdint>

#include "twirlite/real48.h"

constexpr int lite_window_left = 60;
constexpr int lite_window_columns = 201;

// The per-frame values of the engine: the steps and the texture point of the
// window's top-left pixel (column 60, row 0), all 16.16.
struct CompactSteps {
  std::int32_t sinas;
  std::int32_t cosas;
  std::int32_t xc;
  std::int32_t yc;
};
// A step that rounds outside the signed 32-bit range ends the program through
// the run-time error stop with 207.
CompactSteps compact_steps(Real48 scale, Real48 angle);

// Draws the window into composite: the picture turned clockwise on the screen by
// angle about texel (160, 100) and shrunk by scale. The plain form: it defines every byte.
void FixedRotateScale(Real48 scale, Real48 angle);

// What the loop runs: the same bytes by the fastest form of the 16.16 stepping this
// processor has (frame/fast_paths.h: the AVX2 forms, the AVX-512 tiles), or the plain form
// where there is none or the view's sums wrap.
void FixedRotateScale_fast(Real48 scale, Real48 angle);
// The form that takes at a view, as engine_form names them.
const char* FixedRotateScale_form(Real48 scale, Real48 angle);
