// Halide as a peer: the two ahead-of-time pipelines of bench/halide/affine_generators.cpp,
// drawing the same 200x200 window from the same picture, one thread. affine_fixed is given
// FastRotateScale's own 16.16 steps, so its pixels are that engine's; affine_float is given
// the mapping in float, as a library's user would write it.
#ifdef TWIRL_PEER_HALIDE

#include <HalideBuffer.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "ladder/texel_map.h"
#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/frame.h"
#include "halide_affine_fixed.h"
#include "halide_affine_float.h"

namespace {

using Picture = Halide::Runtime::Buffer<std::uint8_t>;

// The buffers wrap the picture and the window; made once, as a program drawing frame after
// frame would keep them.
struct HalideImages {
  explicit HalideImages(std::uint8_t* out)
      : picture(texture, screen_width, screen_height), window(out, window_columns, window_rows) {}
  Picture picture, window;
};

void fixed_frame(HalideImages& images, const BenchView& view) {
  const FixedSteps st = fast_steps(view.scale, view.angle);
  halide_affine_fixed(images.picture, static_cast<std::int32_t>(st.sinas), static_cast<std::int32_t>(st.cosas),
                      static_cast<std::int32_t>(st.xc), static_cast<std::int32_t>(st.yc), images.window);
}

void float_frame(HalideImages& images, const BenchView& view) {
  // Window pixel (j, i) to texture point, the mapping the engines are made to meet.
  const double s = view.scale, co = std::cos(double{view.angle}), si = std::sin(double{view.angle});
  halide_affine_float(images.picture, static_cast<float>(s * co), static_cast<float>(-s * si),
                      static_cast<float>(160.0 - 100.0 * s * co + 100.0 * s * si), static_cast<float>(s * si),
                      static_cast<float>(s * co), static_cast<float>(100.0 - 100.0 * s * si - 100.0 * s * co),
                      images.window);
}

using Frame = void (*)(HalideImages&, const BenchView&);

void BM_halide(benchmark::State& state, Frame frame, BenchView view) {
  std::vector<std::uint8_t> out(window_pixels);
  HalideImages images(out.data());
  for (auto _ : state) {
    frame(images, view);
    benchmark::ClobberMemory();
  }
  report_frames(state, window_pixels);
}

void note_differences(const std::string& peer, const BenchView& view, Frame frame) {
  const TexelMap peer_map = texel_map([&](std::uint8_t* out) {
    HalideImages images(out);
    frame(images, view);
  });
  const std::string key = peer + "/" + view.name;
  note("diff/" + key,
       std::to_string(differing(peer_map, texel_map(engine_window(FastRotateScale, view.scale, view.angle)))));
  note("exact/" + key, std::to_string(differing(peer_map, exact_texels(view.scale, view.angle))));
}

}  // namespace

void register_halide_benchmarks() {
  const struct {
    const char* name;
    Frame frame;
  } forms[] = {{"Halide", fixed_frame}, {"Halide float", float_frame}};
  for (const BenchView& view : bench_views)
    for (const auto& f : forms) {
      note_differences(f.name, view, f.frame);
      benchmark::RegisterBenchmark(("peer/" + std::string(f.name) + "/" + view.name).c_str(), BM_halide, f.frame, view)
          ->Unit(benchmark::kMicrosecond);
    }
}

#endif
