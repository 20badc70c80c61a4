#include "twirlite/fixed_engine.h"

#include "frame/fast_paths.h"
#include "frame/frame.h"

CompactSteps compact_steps(Real48 scale, Real48 angle) {
  static const Real48 unit = Real48::from_int(65536);
  // The angle itself, not its negative: this engine turns the picture the other
  // way from the full prototyper's for the same angle. Rounded, not truncated.
  const std::int32_t sinas = (sin(angle) * unit * scale).round_or_stop();
  const std::int32_t cosas = (cos(angle) * unit * scale).round_or_stop();
  // Unsigned so that a large scale wraps as the 32-bit registers do.
  const auto s = static_cast<std::uint32_t>(sinas);
  const auto c = static_cast<std::uint32_t>(cosas);
  const std::uint32_t xc = 0xA00000u - 100u * (c + s);
  const std::uint32_t yc = 0x640000u - 100u * (c - s);
  return {sinas, cosas, static_cast<std::int32_t>(xc), static_cast<std::int32_t>(yc)};
}

void FixedRotateScale(Real48 scale, Real48 angle) {
  const CompactSteps steps = compact_steps(scale, angle);
  if (draw_stepped_fast(steps.sinas, steps.cosas, steps.xc, steps.yc, lite_window_columns)) return;
  const auto sinas = static_cast<std::uint32_t>(steps.sinas);
  const auto cosas = static_cast<std::uint32_t>(steps.cosas);
  auto xc = static_cast<std::uint32_t>(steps.xc);
  auto yc = static_cast<std::uint32_t>(steps.yc);
  std::uint8_t* screen = composite;
  for (int y = 0; y < window_rows; ++y) {
    std::uint32_t xlong = xc, ylong = yc;
    for (int x = lite_window_left; x < lite_window_left + lite_window_columns; ++x) {
      // Upper halves read unsigned: a negative coordinate is 0x8000 or more, so
      // one test keeps every read inside the picture.
      const std::uint32_t tx = xlong >> 16;
      const std::uint32_t ty = ylong >> 16;
      screen[x] = (tx < screen_width && ty < screen_height) ? texture[y320[ty] + tx] : 0;
      xlong += cosas;
      ylong -= sinas;
    }
    screen += screen_width;
    xc += sinas;
    yc += cosas;
  }
}
