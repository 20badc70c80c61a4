// The same work done by general libraries, each built only where its Debian package is
// installed: an 8-bit nearest-neighbour affine warp of the same 320x200 picture into the same
// 200x200 window. Each is set up to draw the window of the truncating engines; how many
// window pixels still take another texel is noted for the tables.
//
// - OpenCV warpAffine: inverse map, INTER_NEAREST, constant 0 border, one thread. Its
//   nearest rounds to the nearest texel, so its offsets are moved back by half a texel.
// - pixman: a8 images, nearest filter, source operator, no repeat (0 outside). pixman
//   samples at pixel centres, so its transform maps the centre (j + 0.5, i + 0.5) onto the
//   engines' point for pixel (j, i); texel k covers [k, k + 1).
// - SDL2_gfx rotozoomSurface: 8-bit, smoothing off. It draws the whole turned picture into a
//   surface of its own size, so its time is given per output pixel as well; the window is
//   the 200x200 square about that surface's centre.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "ladder/texel_map.h"
#include "frame/engines.h"
#include "frame/frame.h"

#ifdef TWIRL_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef TWIRL_PEER_PIXMAN
#include <pixman.h>
#endif
#ifdef TWIRL_PEER_SDL2_GFX
#include <SDL.h>
#include <SDL2_rotozoom.h>
#endif

namespace {

// The engines' mapping as an affine map from window pixel (j, i) to texture point:
// x = a j + b i + c, y = d j + e i + f.
struct Affine {
  double a, b, c, d, e, f;
};

Affine window_to_texture(float scale, float angle) {
  const double s = scale, co = std::cos(static_cast<double>(angle)), si = std::sin(static_cast<double>(angle));
  return {s * co, -s * si, 160.0 - 100.0 * s * co + 100.0 * s * si,
          s * si, s * co,  100.0 - 100.0 * s * si - 100.0 * s * co};
}

[[maybe_unused]] void note_differences(const char* peer, const BenchView& view, const WindowDraw& draw) {
  const TexelMap peer_map = texel_map(draw);
  const TexelMap engine_map = texel_map(engine_window(FastRotateScale, view.scale, view.angle));
  const std::string key = std::string(peer) + "/" + view.name;
  note("diff/" + key, std::to_string(differing(peer_map, engine_map)));
  note("exact/" + key, std::to_string(differing(peer_map, exact_texels(view.scale, view.angle))));
}

#ifdef TWIRL_PEER_OPENCV

void opencv_draw(std::uint8_t* out, const BenchView& view) {
  const Affine m = window_to_texture(view.scale, view.angle);
  // Half a texel back: OpenCV's nearest takes floor(x + 0.5), the engines floor(x).
  const double matrix[6] = {m.a, m.b, m.c - 0.5, m.d, m.e, m.f - 0.5};
  const cv::Mat map(2, 3, CV_64F, const_cast<double*>(matrix));
  const cv::Mat src(screen_height, screen_width, CV_8UC1, texture);
  cv::Mat dst(window_rows, window_columns, CV_8UC1, out);
  cv::warpAffine(src, dst, map, dst.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                 cv::Scalar(0));
}

void BM_warpAffine(benchmark::State& state, BenchView view) {
  std::vector<std::uint8_t> out(window_pixels);
  for (auto _ : state) {
    opencv_draw(out.data(), view);
    benchmark::ClobberMemory();
  }
  report_frames(state, window_pixels);
}

#endif

#ifdef TWIRL_PEER_PIXMAN

// The images wrap the picture and the window; made once, as a program drawing frame after
// frame would keep them.
struct PixmanImages {
  explicit PixmanImages(std::uint8_t* out)
      : src(pixman_image_create_bits(PIXMAN_a8, screen_width, screen_height, reinterpret_cast<std::uint32_t*>(texture),
                                     screen_width)),
        dst(pixman_image_create_bits(PIXMAN_a8, window_columns, window_rows, reinterpret_cast<std::uint32_t*>(out),
                                     window_columns)) {
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
  }
  ~PixmanImages() {
    pixman_image_unref(dst);
    pixman_image_unref(src);
  }
  pixman_image_t* src;
  pixman_image_t* dst;
};

void pixman_frame(const PixmanImages& images, const BenchView& view) {
  const Affine m = window_to_texture(view.scale, view.angle);
  // Destination pixel centres: (j + 0.5, i + 0.5) must land on the point of pixel (j, i).
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(m.a);
  t.matrix[0][1] = pixman_double_to_fixed(m.b);
  t.matrix[0][2] = pixman_double_to_fixed(m.c - 0.5 * (m.a + m.b));
  t.matrix[1][0] = pixman_double_to_fixed(m.d);
  t.matrix[1][1] = pixman_double_to_fixed(m.e);
  t.matrix[1][2] = pixman_double_to_fixed(m.f - 0.5 * (m.d + m.e));
  pixman_image_set_transform(images.src, &t);
  pixman_image_composite32(PIXMAN_OP_SRC, images.src, nullptr, images.dst, 0, 0, 0, 0, 0, 0, window_columns,
                           window_rows);
}

void pixman_draw(std::uint8_t* out, const BenchView& view) {
  const PixmanImages images(out);
  pixman_frame(images, view);
}

void BM_pixman(benchmark::State& state, BenchView view) {
  std::vector<std::uint8_t> out(window_pixels);
  const PixmanImages images(out.data());
  for (auto _ : state) {
    pixman_frame(images, view);
    benchmark::ClobberMemory();
  }
  report_frames(state, window_pixels);
}

#endif

#ifdef TWIRL_PEER_SDL2_GFX

SDL_Surface* picture_surface() {
  SDL_Surface* s =
      SDL_CreateRGBSurfaceWithFormatFrom(texture, screen_width, screen_height, 8, screen_width, SDL_PIXELFORMAT_INDEX8);
  return s;
}

// Turned counter-clockwise by the angle in degrees, and enlarged by zoom = 1 / scale.
SDL_Surface* rotozoom(SDL_Surface* src, const BenchView& view) {
  const double degrees = static_cast<double>(view.angle) * 180.0 / 3.14159265358979323846;
  return rotozoomSurface(src, degrees, 1.0 / view.scale, SMOOTHING_OFF);
}

void rotozoom_draw(std::uint8_t* out, const BenchView& view) {
  SDL_Surface* src = picture_surface();
  SDL_Surface* turned = rotozoom(src, view);
  std::memset(out, 0, window_pixels);
  if (turned) {
    const int left = turned->w / 2 - 100, top = turned->h / 2 - 100;
    const auto* pixels = static_cast<const std::uint8_t*>(turned->pixels);
    for (int i = 0; i < window_rows; ++i)
      for (int j = 0; j < window_columns; ++j) {
        const int x = left + j, y = top + i;
        if (x >= 0 && x < turned->w && y >= 0 && y < turned->h)
          out[i * window_columns + j] = pixels[y * turned->pitch + x];
      }
    SDL_FreeSurface(turned);
  }
  SDL_FreeSurface(src);
}

void BM_rotozoomSurface(benchmark::State& state, BenchView view) {
  SDL_Surface* src = picture_surface();
  int w = 0, h = 0;
  for (auto _ : state) {
    SDL_Surface* turned = rotozoom(src, view);
    w = turned->w;
    h = turned->h;
    SDL_FreeSurface(turned);
  }
  SDL_FreeSurface(src);
  report_frames(state, window_pixels);
  // Per pixel of what it drew: the whole turned picture.
  state.counters["per_out_px"] = benchmark::Counter(static_cast<double>(state.iterations()) * w * h,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  note("size/rotozoomSurface/" + std::string(view.name), std::to_string(w) + "x" + std::to_string(h));
}

#endif

}  // namespace

// Halide's two pipelines (halide_peer.cpp).
void register_halide_benchmarks();

void register_peer_benchmarks() {
  for (const BenchView& view : bench_views) {
    (void)view;
#ifdef TWIRL_PEER_OPENCV
    cv::setNumThreads(1);
    note_differences("warpAffine", view, [view](std::uint8_t* out) { opencv_draw(out, view); });
    benchmark::RegisterBenchmark(("peer/warpAffine/" + std::string(view.name)).c_str(), BM_warpAffine, view)
        ->Unit(benchmark::kMicrosecond);
#endif
#ifdef TWIRL_PEER_PIXMAN
    note_differences("pixman", view, [view](std::uint8_t* out) { pixman_draw(out, view); });
    benchmark::RegisterBenchmark(("peer/pixman/" + std::string(view.name)).c_str(), BM_pixman, view)
        ->Unit(benchmark::kMicrosecond);
#endif
#ifdef TWIRL_PEER_SDL2_GFX
    note_differences("rotozoomSurface", view, [view](std::uint8_t* out) { rotozoom_draw(out, view); });
    benchmark::RegisterBenchmark(("peer/rotozoomSurface/" + std::string(view.name)).c_str(), BM_rotozoomSurface, view)
        ->Unit(benchmark::kMicrosecond);
#endif
  }
#ifdef TWIRL_PEER_HALIDE
  register_halide_benchmarks();
#endif
}
