// FastRotateScale: the default engine, stepping the texture point across the window in
// 16.16 fixed point with two additions per pixel and a y320 lookup in place of a multiply.
#include <cstdint>

#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/frame.h"

void FastRotateScale(float scale, float angle) {
  const FixedSteps st = fast_steps(scale, angle);
  if (st.wide) {
    draw_fixed_wide(st);
    return;
  }

  // Stepped as 32-bit words and read as signed, as a 32-bit register holds them. This path is
  // taken only when no value of the call leaves the signed range, so nothing wraps.
  const std::uint32_t sinas = static_cast<std::uint32_t>(st.sinas);
  const std::uint32_t cosas = static_cast<std::uint32_t>(st.cosas);
  std::uint32_t xc = static_cast<std::uint32_t>(st.xc);
  std::uint32_t yc = static_cast<std::uint32_t>(st.yc);

  // Local copies: a byte store into composite could otherwise alias the global pointers.
  const std::uint8_t* const tex = texture;
  const std::uint16_t* const rows = y320;
  std::uint8_t* screen = composite;

  for (int y = 0; y < window_rows; ++y) {
    std::uint32_t xlong = xc;
    std::uint32_t ylong = yc;
    for (int x = window_left; x < window_left + window_columns; ++x) {
      const int tempx = static_cast<std::int32_t>(xlong) >> 16;
      const int tempy = static_cast<std::int32_t>(ylong) >> 16;
      if (tempx < 0 || tempx >= screen_width || tempy < 0 || tempy >= screen_height) screen[x] = 0;
      else screen[x] = tex[rows[tempy] + tempx];
      xlong += cosas;
      ylong -= sinas;
    }
    screen += screen_width;
    xc += sinas;
    yc += cosas;
  }
}

void draw_fixed_wide(const FixedSteps& st) {
  // Saturated steps keep every value here below 2^49 in magnitude.
  const std::int64_t sinas = st.sinas;
  const std::int64_t cosas = st.cosas;
  std::int64_t xc = st.xc;
  std::int64_t yc = st.yc;
  const std::uint8_t* const tex = texture;
  const std::uint16_t* const rows = y320;
  std::uint8_t* screen = composite;

  for (int y = 0; y < window_rows; ++y) {
    std::int64_t xlong = xc;
    std::int64_t ylong = yc;
    for (int x = window_left; x < window_left + window_columns; ++x) {
      if (xlong >= 0 && xlong <= 0x13FFFFF && ylong >= 0 && ylong <= 0xC7FFFF)
        screen[x] = tex[rows[ylong >> 16] + (xlong >> 16)];
      else screen[x] = 0;
      xlong += cosas;
      ylong -= sinas;
    }
    screen += screen_width;
    xc += sinas;
    yc += cosas;
  }
}
