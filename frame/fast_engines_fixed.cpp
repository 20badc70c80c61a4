// The 16.16 engines' faster forms (FastRotateScale here, PipelinedFixedRotateScale in
// fast_engines_pipelined.cpp, twirlite's window through draw_fixed_window): which kernel of
// the level's table (kernels.h) a view takes. A wide view (|scale| above 230 or so) goes to
// the plain 64-bit stepping; a narrow one to the level's tiles where its tiles fit
// (fast_engines_tiles.cpp), else to the level's 16.16 kernel (engines_avx2.cpp,
// engines_wasm.cpp), else to the plain stepping.
#include <cstdint>
#include <cstring>
#include <limits>

#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/fast_kernels.h"
#include "frame/fast_paths.h"
#include "frame/frame.h"
#include "frame/kernels.h"

namespace {

// The kernel a view takes at the level in force, or null where only the plain form may draw
// it: the wide views, and the narrow ones at a level without a 16.16 form.
const FixedKernel* fixed_kernel(const FixedSteps& st) {
  if (st.wide) return nullptr;
  const FrameKernels& k = frame_kernels();
  if (k.fixed_tiles.draw && (k.fixed_tiles.fits ? k.fixed_tiles.fits(st) : fixed_tiles_fit(st))) return &k.fixed_tiles;
  if (k.fixed.draw) return &k.fixed;
  return nullptr;
}

}  // namespace

bool draw_fixed_fast(const FixedSteps& st) {
  const FixedKernel* const k = fixed_kernel(st);
  if (!k) return false;
  k->draw(st);
  return true;
}

const char* fixed_form(const FixedSteps& st) {
  const FixedKernel* const k = fixed_kernel(st);
  return k ? k->name : "reference";
}

namespace {

// The steps of a window of the given columns, wide where the fast forms may not draw it:
// they hold the sums as the true values of the plain stepping, which they are where no
// pixel's sum, one column past the window's last included, leaves the signed range; the
// plain stepping's 32-bit words wrap otherwise.
FixedSteps window_steps(std::int32_t sinas, std::int32_t cosas, std::int32_t xc, std::int32_t yc, int columns) {
  const std::int64_t s = sinas, c = cosas;
  FixedSteps st{s, c, xc, yc, false};
  for (const std::int64_t i : {0, window_rows - 1})
    for (const std::int64_t j : {0, columns}) {
      const std::int64_t x = xc + i * s + j * c, y = yc + i * c - j * s;
      constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
      constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
      if (x < low || x > high || y < low || y > high) st.wide = true;
    }
  return st;
}

}  // namespace

namespace {

// A level whose window kernel steps the 32-bit sums as they wrap, as the plain stepping does,
// takes every window with it, the wrapping ones too, and all its columns; but a narrow window
// that the level's tile form fits takes the tiles, and its columns past 200 one pixel a row.
const FixedWindowKernel* window_kernel(const FixedSteps& st) {
  const FrameKernels& k = frame_kernels();
  if (!k.fixed_window.draw) return nullptr;
  if (!st.wide && k.fixed_tiles.draw && k.fixed_tiles.fits && k.fixed_tiles.fits(st)) return nullptr;
  return &k.fixed_window;
}

}  // namespace

const char* fixed_window_form(std::int32_t sinas, std::int32_t cosas, std::int32_t xc, std::int32_t yc, int columns) {
  const FixedSteps st = window_steps(sinas, cosas, xc, yc, columns);
  if (const FixedWindowKernel* k = window_kernel(st)) return k->name;
  return fixed_form(st);
}

const char* draw_fixed_window(std::int32_t sinas, std::int32_t cosas, std::int32_t xc, std::int32_t yc, int columns) {
  const FixedSteps st = window_steps(sinas, cosas, xc, yc, columns);
  if (const FixedWindowKernel* k = window_kernel(st)) {
    k->draw(FixedSteps{sinas, cosas, xc, yc, false}, columns);
    return k->name;
  }
  if (!draw_fixed_fast(st)) return nullptr;
  // Columns past the 200 the forms draw, one pixel a row.
  auto x =
      static_cast<std::uint32_t>(xc) + static_cast<std::uint32_t>(window_columns) * static_cast<std::uint32_t>(cosas);
  auto y =
      static_cast<std::uint32_t>(yc) - static_cast<std::uint32_t>(window_columns) * static_cast<std::uint32_t>(sinas);
  for (int j = window_columns; j < columns; ++j) {
    std::uint32_t xl = x, yl = y;
    for (int i = 0; i < window_rows; ++i) {
      const std::uint32_t tx = xl >> 16, ty = yl >> 16;
      composite[i * screen_width + window_left + j] =
          tx < screen_width && ty < screen_height ? texture[ty * screen_width + tx] : std::uint8_t{0};
      xl += static_cast<std::uint32_t>(sinas);
      yl += static_cast<std::uint32_t>(cosas);
    }
    x += static_cast<std::uint32_t>(cosas);
    y -= static_cast<std::uint32_t>(sinas);
  }
  return fixed_form(st);
}

void FastRotateScale_fast(float scale, float angle) {
  if (!draw_fixed_fast(fast_steps(scale, angle))) FastRotateScale(scale, angle);
}

const char* FastRotateScale_form(float scale, float angle) { return fixed_form(fast_steps(scale, angle)); }
