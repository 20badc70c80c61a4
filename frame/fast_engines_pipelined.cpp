// The pipelined engines' faster forms: PipelinedFixedRotateScale takes the 16.16 kernels of
// fast_engines_fixed.cpp with its rounded steps, PipelinedFloatingRotateScale the per-pixel
// kernels of fast_engines_float.cpp with its rounding to whole numbers and its centre taken
// from memory.
#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/fast_kernels.h"

void PipelinedFixedRotateScale_fast(float scale, float angle) {
  if (!draw_fixed_fast(pipelined_fixed_steps(scale, angle))) PipelinedFixedRotateScale(scale, angle);
}

const char* PipelinedFixedRotateScale_form(float scale, float angle) {
  return fixed_form(pipelined_fixed_steps(scale, angle));
}

void PipelinedFloatingRotateScale_fast(float scale, float angle) {
  if (!draw_per_pixel_fast(true, per_pixel_trig(scale, angle), widthconst, heightconst))
    PipelinedFloatingRotateScale(scale, angle);
}

const char* PipelinedFloatingRotateScale_form(float scale, float angle) {
  return per_pixel_form(per_pixel_trig(scale, angle), widthconst, heightconst);
}
