// How long each engine and filter takes as WebAssembly, in the form the browser build
// runs: built twice from the same sources, once with the frame library compiled for
// WebAssembly SIMD (-msimd128, as the page's modules) and once without, and run by
// Node.js on one core (scripts/bench.sh --browser). Each figure is the fastest of 40
// batches of 20 calls, in microseconds a call: the machine's neighbours slow a batch,
// never speed one up.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "frame/engines.h"
#include "frame/filters.h"
#include "frame/frame.h"

namespace {

template <typename F>
double fastest_us(F call) {
  // The engine compiles a function for speed only once it has run a while.
  for (int i = 0; i < 200; ++i) call(i);
  double best = 1e30;
  for (int batch = 0; batch < 40; ++batch) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) call(i);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / 20);
  }
  return best;
}

}  // namespace

int main() {
  std::vector<std::uint8_t> picture(frame_bytes), frame(frame_bytes);
  std::vector<std::uint16_t> rows(screen_height);
  for (int i = 0; i < frame_bytes; ++i) picture[i] = static_cast<std::uint8_t>((i * 7919u) >> 5);
  for (int y = 0; y < screen_height; ++y) rows[y] = static_cast<std::uint16_t>(y * screen_width);
  texture = picture.data();
  composite = frame.data();
  y320 = rows.data();

  // Turned views at three scales, none near a quarter turn (those have forms of their own).
  constexpr float views[][2] = {{1.05f, 0.3f}, {0.7f, 2.1f}, {2.1f, 4.0f}};
  for (const EngineEntry& e : engine_table)
    std::printf("%s %.1f\n", e.name, fastest_us([&](int i) { e.draw(views[i % 3][0], views[i % 3][1]); }));
  FastRotateScale(views[0][0], views[0][1]);
  for (const FilterEntry& f : filter_table) std::printf("%s %.1f\n", f.name, fastest_us([&](int) { f.run(); }));
}
