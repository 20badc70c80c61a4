// The two engines laid out for speed. Everything the inner loops touch is a local the
// optimiser can keep in a register for the whole call (destination, texture base, pixel
// counter, and for the floating engine dx and dy on the x87 stack), the counter runs down
// to zero as the loop test, and the texel offset is X + (Y << 8) + (Y << 6): no table and
// no multiplication per pixel.
#include <cstdint>

#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/frame.h"

namespace {

// From the end of one row's window to the start of the next one's.
constexpr int row_skip = screen_width - window_columns;  // 120

}  // namespace

void PipelinedFixedRotateScale(float scale, float angle) {
  const FixedSteps st = pipelined_fixed_steps(scale, angle);
  if (st.wide) {
    draw_fixed_wide(st);
    return;
  }

  const std::uint32_t sinas = static_cast<std::uint32_t>(st.sinas);
  const std::uint32_t cosas = static_cast<std::uint32_t>(st.cosas);
  std::uint32_t xc = static_cast<std::uint32_t>(st.xc);
  std::uint32_t yc = static_cast<std::uint32_t>(st.yc);
  const std::uint8_t* const tex = texture;
  std::uint8_t* dest = composite + window_left;

  for (int y = 0; y < window_rows; ++y) {
    std::uint32_t xlong = xc;
    std::uint32_t ylong = yc;
    for (int counter = window_columns; counter != 0; --counter) {
      // The upper halves are the integer parts; no shift of a signed value is needed.
      const int X = static_cast<std::int16_t>(xlong >> 16);
      const int Y = static_cast<std::int16_t>(ylong >> 16);
      if (X < 0 || X >= screen_width || Y < 0 || Y >= screen_height) *dest = 0;
      else *dest = tex[X + (Y << 8) + (Y << 6)];
      ylong -= sinas;
      xlong += cosas;
      ++dest;
    }
    xc += sinas;
    yc += cosas;
    dest += row_skip;
  }
}

void PipelinedFloatingRotateScale(float scale, float angle) {
  const FloatTrig trig = per_pixel_trig(scale, angle);
  const Extended sinas(trig.sinas);
  const Extended cosas(trig.cosas);
  const Extended width(widthconst);
  const Extended height(heightconst);
  const Extended zero, one(1), right(320), bottom(200);
  const std::uint8_t* const tex = texture;
  std::uint8_t* dest = composite + window_left;

  // Exact integers from -100 to 100, never rounded to a narrower type.
  Extended dy(-100);
  for (int y = 0; y < window_rows; ++y) {
    Extended dx(-100);
    for (int counter = window_columns; counter != 0; --counter) {
      // The x coordinate is issued first, so that its rounding and test can proceed while
      // the y coordinate is still being formed.
      const Extended tx = rint(cosas * dx - sinas * dy + width);
      const Extended ty = rint(cosas * dy + sinas * dx + height);
      // Tested on the rounded extended values: a coordinate beyond the 16-bit range, which
      // the 16-bit store would turn into the negative "indefinite" -32768, is outside here
      // as well, and only an index known to be in range is converted.
      if (tx >= zero && tx < right && ty >= zero && ty < bottom) {
        const int X = static_cast<int>(static_cast<float>(tx));
        const int Y = static_cast<int>(static_cast<float>(ty));
        *dest = tex[X + (Y << 8) + (Y << 6)];
      } else {
        *dest = 0;
      }
      ++dest;
      dx += one;
    }
    dy += one;
    dest += row_skip;
  }
}
