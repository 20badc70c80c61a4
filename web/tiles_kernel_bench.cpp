// The 16.16 engines' sixteen-pixel tiles (frame/wasm_tiles.h, whose opening tells the
// method) as a program of their own: each shape of tile drawn straight, outside the frame
// library's dispatch, the bar the page's FastRotateScale is held to. Built with emcc -O3
// -msimd128 (web/CMakeLists.txt, TWIRL_BUILD_BENCH) and run in headless Chromium by
// web/tiles_kernel_bench.mjs: it checks every shape's pixels against the plain 32-bit
// stepping over random views and quarter turns first, then times each shape and the
// library's FastRotateScale at the same views, in one run. The kernel is the fastest shape.
#include <wasm_simd128.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/frame.h"
#include "frame/wasm_tiles.h"

namespace {

std::uint8_t picture[frame_bytes];
std::uint8_t frame_a[frame_bytes], frame_b[frame_bytes];
std::uint16_t rows320[screen_height];

// The plain 32-bit stepping of a narrow view: the reference.
void draw_plain(const FixedSteps& st, std::uint8_t* out) {
  auto xc = static_cast<std::uint32_t>(st.xc), yc = static_cast<std::uint32_t>(st.yc);
  const auto s = static_cast<std::uint32_t>(st.sinas), c = static_cast<std::uint32_t>(st.cosas);
  for (int y = 0; y < window_rows; ++y) {
    std::uint32_t tx = xc, ty = yc;
    for (int j = 0; j < window_columns; ++j) {
      const std::uint32_t X = tx >> 16, Y = ty >> 16;
      out[y * screen_width + window_left + j] = X < 320 && Y < 200 ? picture[Y * 320 + X] : 0;
      tx += c;
      ty -= s;
    }
    xc += s;
    yc += c;
  }
}

using wasm_tiles::draw_shape;
using wasm_tiles::plan_for;
using wasm_tiles::TilePlan;

// False where no shape fits in eight rows (the library's eight-pixel groups draw those).
bool draw_plan(const TilePlan& p, const FixedSteps& st, std::uint8_t* out) {
  if (p.rows == 0 || p.rows > 8) return false;
  composite = out;
  switch (p.width) {
    case 16: draw_shape<16>(p, st); break;
    case 8: draw_shape<8>(p, st); break;
    case 4: draw_shape<4>(p, st); break;
    default: draw_shape<2>(p, st); break;
  }
  return true;
}

// The fastest of 12 batches of 1000 calls, in microseconds a call: the browser's clock
// moves in steps of 0.1 ms, and the machine's neighbours slow a batch, never speed one up.
template <typename F>
double fastest_us(F call) {
  // The engine compiles a function for speed only once it has run a while.
  for (int i = 0; i < 1000; ++i) call();
  double best = 1e30;
  for (int batch = 0; batch < 12; ++batch) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) call();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / 1000);
  }
  return best;
}

std::uint32_t rng = 12345;
std::uint32_t next() { return rng = rng * 1664525u + 1013904223u; }

}  // namespace

int main() {
  for (int i = 0; i < frame_bytes; ++i) picture[i] = static_cast<std::uint8_t>((i * 7919u) >> 5);
  for (int y = 0; y < screen_height; ++y) rows320[y] = static_cast<std::uint16_t>(y * screen_width);
  texture = picture;
  y320 = rows320;
  composite = frame_a;

  // Random views and quarter turns, every shape the plans choose, against the plain stepping.
  long differing = 0, drawn = 0, tried = 0;
  for (int n = 0; n < 3000; ++n) {
    const float scale = 0.05f + 3.0f * static_cast<float>(next() % 100000) / 100000.0f;
    const float angle = n % 8 == 0 ? static_cast<float>(n / 8 % 4) * 1.5707964f
                                   : 6.2831853f * static_cast<float>(next() % 100000) / 100000.0f;
    const FixedSteps st = fast_steps(scale, angle);
    if (st.wide) continue;
    ++tried;
    std::memset(frame_a, 0x55, frame_bytes);
    std::memset(frame_b, 0x55, frame_bytes);
    draw_plain(st, frame_a);
    for (const int w : {16, 8, 4, 2}) {
      if (!draw_plan(plan_for(st, w), st, frame_b)) continue;
      ++drawn;
      for (int i = 0; i < frame_bytes; ++i) differing += frame_a[i] != frame_b[i];
    }
  }
  std::printf("check %ld drawings by tiles of %ld views, %ld differing bytes\n", drawn, tried, differing);

  struct View {
    const char* name;
    float scale, angle;
  };
  const View views[] = {{"start-up", 1.05f, 0.012271847f},
                        {"key Y", 1.0f, 1.5707964f},
                        {"key Z", 0.5f, 1.5707964f},
                        {"steep", 0.75f, static_cast<float>(135.7 * 3.14159265358979323846 / 180)},
                        {"scale 0.25", 0.25f, 0.012271847f}};
  // Per view: the fastest shape's time (the kernel), the library's FastRotateScale in the
  // same run and their ratio, then every shape that fits with its rows and time.
  for (const View& v : views) {
    const FixedSteps st = fast_steps(v.scale, v.angle);
    double kernel = 1e30;
    char shapes[256] = "";
    for (const int w : {16, 8, 4, 2}) {
      const TilePlan p = plan_for(st, w);
      if (p.rows == 0 || p.rows > 8) continue;
      const double t = fastest_us([&] { draw_plan(p, st, frame_b); });
      kernel = std::min(kernel, t);
      const std::size_t used = std::strlen(shapes);
      std::snprintf(shapes + used, sizeof shapes - used, " %dx%d/R%d %.2f", w, 16 / w, p.rows, t);
    }
    composite = frame_a;
    const double page = fastest_us([&] { FastRotateScale_fast(v.scale, v.angle); });
    volatile std::int64_t sink = 0;
    const double steps = fastest_us([&] { sink = sink + fast_steps(v.scale, v.angle).sinas; });
    std::printf("view %s: kernel %.2f, N %.2f (%s), N/kernel %.2f, N's steps alone %.2f |%s\n", v.name, kernel, page,
                FastRotateScale_form(v.scale, v.angle), page / kernel, steps, shapes);
  }
  std::printf("done\n");
}
