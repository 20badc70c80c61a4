// The two floating-point engines: RotateScale steps 32-bit float coordinates the way
// FastRotateScale steps 16.16 ones, and MathematicalRotateScale evaluates the mapping anew
// for every pixel, trading speed for freedom from accumulated error.
//
// Both test a coordinate against the picture before truncating it, in the positive form
// (inside when 0 <= t < 320), so that only in-range values are ever converted and an
// infinity from an overflowing float at an extreme scale is simply outside.
#include <cstdint>

#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/frame.h"

void RotateScale(float scale, float angle) {
  const FloatSteps st = rotate_steps(scale, angle);
  const float sinas = st.sinas;
  const float cosas = st.cosas;
  float xc = st.xc;
  float yc = st.yc;
  const std::uint8_t* const tex = texture;
  const std::uint16_t* const rows = y320;
  std::uint8_t* screen = composite + window_left;

  for (int y = 0; y < window_rows; ++y) {
    float tx = xc;
    float ty = yc;
    for (int x = 0; x < window_columns; ++x) {
      if (tx >= 0.0f && tx < 320.0f && ty >= 0.0f && ty < 200.0f)
        screen[x] = tex[rows[static_cast<int>(ty)] + static_cast<int>(tx)];
      else screen[x] = 0;
      // Each sum is rounded to float where it is stored. A float addition is correctly
      // rounded, so it gives the same float as an extended-precision sum rounded once:
      // 64 significand bits are more than the 2 * 24 + 2 that rule out double rounding.
      tx = cosas + tx;
      ty = ty - sinas;
    }
    screen += screen_width;
    xc = sinas + xc;
    yc = cosas + yc;
  }
}

void MathematicalRotateScale(float scale, float angle) {
  const FloatTrig trig = per_pixel_trig(scale, angle);
  const Extended cosas(trig.cosas);
  const Extended sinas(trig.sinas);
  const Extended centre_x(160), centre_y(100);
  const std::uint8_t* const tex = texture;
  std::uint8_t* const frame = composite;

  for (int y = 0; y < window_rows; ++y) {
    for (int x = 0; x < window_columns; ++x) {
      const float xc = static_cast<float>(x - 100);
      const float yc = static_cast<float>(y - 100);
      // Extended throughout, rounded to float once at the end.
      const float tx = static_cast<float>(Extended(xc) * cosas - Extended(yc) * sinas + centre_x);
      const float ty = static_cast<float>(Extended(xc) * sinas + Extended(yc) * cosas + centre_y);
      std::uint8_t* const screen = frame + 320 * y + x + window_left;
      if (tx >= 0.0f && tx < 320.0f && ty >= 0.0f && ty < 200.0f)
        *screen = tex[static_cast<int>(tx) + static_cast<int>(ty) * 320];
      else *screen = 0;
    }
  }
}
