// The per-pixel engines' AVX-512 forms (frame/per_pixel_avx512.h: the doubles, pairs and
// aligned forms, their blocks and the blocks' fetch by byte permutes) run through SIMDe's
// emulation of the instructions, on any processor, against the plain forms'
// bytes: MathematicalRotateScale and PipelinedFloatingRotateScale over the fast-path tests'
// views, then random views against the portable integer form. (The fast-path tests run the
// real instructions where the processor has them.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/fast_kernels.h"
#include "frame/frame.h"
#include "frame/kernels.h"
#include "frame/per_pixel.h"
#include "frame/tiles.h"
#include "frame_buffers.h"
#define TWIRL_SPAN_TARGET
#include "frame/span_tiles.h"
#include "span_windows.h"
#define TWIRL_METHODS_TARGET
#include "frame/engine_methods.h"
// Last: it makes the target attributes empty.
#include "simde_avx512.h"

#if TWIRL_EMULATED_AVX512

namespace emulated {

#include "frame/per_pixel_avx512.h"

}  // namespace emulated

#endif  // TWIRL_EMULATED_AVX512

namespace {

constexpr float half_pi_f = 1.57079637f;  // the still view of key Y
constexpr float pi_f = 3.14159274f;

struct View {
  float scale, angle;
};

// The fast-path tests' views: the start-up view and keys Y, Z, H and S's scales, zoomed in
// and out, both signs, past the 16.16 range and enormous, on and beside the quarter turns,
// and values no view reaches.
std::vector<View> table_views() {
  const float scales[] = {0.0f, 1e-30f, 1e-6f,   0.001f, -0.001f, 0.25f,   0.5f, -0.5f, 1.0f,  1.05f, 2.0f,
                          3.0f, 4.0f,   229.99f, 230.0f, -230.0f, 230.01f, 1e4f, 1e6f,  -1e6f, 3e7f,  1e10f};
  std::vector<float> angles = {0.012271847f, 0.7853982f, -2.0f, 5.5f, half_pi_f, pi_f};
  for (int quarter = -2; quarter <= 4; ++quarter) {
    const float a = static_cast<float>(quarter * 1.5707963267948966);
    angles.insert(angles.end(), {a, std::nextafter(a, 10.0f), std::nextafter(a, -10.0f)});
  }
  std::vector<View> views;
  for (const float s : scales)
    for (const float a : angles) views.push_back({s, a});
  for (int k = 0; k < 24; ++k)
    for (const float s : {0.25f, 1.0f, 4.0f})
      views.push_back({s, static_cast<float>(k * (2 * 3.14159265358979323846 / 24) + 0.0123)});
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  views.insert(views.end(), {{inf, 0.3f}, {-inf, 0.3f}, {nan, 0.3f}, {1.0f, nan}, {1.0f, inf}, {3e38f, 1.0f}});
  return views;
}

class PerPixelEmulated : public FrameBuffers {
 protected:
  void randomise(std::vector<std::uint8_t>& bytes) {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random_());
  }

#if TWIRL_EMULATED_AVX512
  struct Form {
    const char* name;
    void (*draw)(const PerPixelView&);
  };

  // The forms the avx512 table gives a view of the kind v is: the doubles form for a doubles
  // view, the pairs form for any integer one, the aligned form near the axes. None for the
  // views only the plain form draws.
  template <bool rounded>
  static std::vector<Form> forms_for(const PerPixelView& v) {
    std::vector<Form> forms;
    if (v.kind == PerPixel::plain) return forms;
    if (v.kind == PerPixel::doubles) forms.push_back({"avx512", emulated::per_pixel_avx512<rounded, false>});
    forms.push_back({"avx512 pairs", emulated::per_pixel_avx512<rounded, true>});
    if (v.aligned) forms.push_back({"avx512 aligned", emulated::draw_aligned_avx512<rounded>});
    return forms;
  }

  // Each form of the view over a fresh random frame against want, which holds the frame
  // start with the plain form's window drawn in; the number of forms drawn.
  template <bool rounded>
  int expect_forms(const PerPixelView& v, const std::vector<std::uint8_t>& start, const std::vector<std::uint8_t>& want,
                   const std::string& what) {
    const std::vector<Form> forms = forms_for<rounded>(v);
    for (const Form& f : forms) {
      composite_ = start;
      f.draw(v);
      for (int k = 0; k < frame_bytes; ++k)
        if (composite_[k] != want[k]) {
          ADD_FAILURE() << what << ", " << f.name << ": row " << k / screen_width << ", column " << k % screen_width
                        << " is " << int{composite_[k]} << ", the plain form's " << int{want[k]};
          return -1;
        }
    }
    return static_cast<int>(forms.size());
  }
#endif

  std::mt19937 random_{512};
};

TEST_F(PerPixelEmulated, AVX512FormsWriteThePlainFormsBytes) {
  if (!TWIRL_EMULATED_AVX512) GTEST_SKIP() << emulation_missing;
#if TWIRL_EMULATED_AVX512
  // The picture ends where an unmapped page begins: a table's rows read past it fault.
  randomise(texture_);
  const PictureAtAPagesEnd at_end(texture_.data());
  ASSERT_NE(at_end.picture(), nullptr);
  texture = at_end.picture();
  int drawn[3] = {};  // doubles, pairs, aligned
  const std::vector<View> views = table_views();
  for (std::size_t n = 0; n < views.size(); ++n) {
    const View& view = views[n];
    for (const bool rounded : {false, true}) {
      randomise(composite_);
      const std::vector<std::uint8_t> start = composite_;
      if (rounded) PipelinedFloatingRotateScale(view.scale, view.angle);
      else MathematicalRotateScale(view.scale, view.angle);
      const std::vector<std::uint8_t> want = composite_;
      const PerPixelView v = per_pixel_view(per_pixel_trig(view.scale, view.angle), rounded ? widthconst : 160.0f,
                                            rounded ? heightconst : 100.0f);
      const std::string what = std::string(rounded ? "PipelinedFloatingRotateScale" : "MathematicalRotateScale") +
                               ", scale " + std::to_string(view.scale) + ", angle " + std::to_string(view.angle);
      const int forms = rounded ? expect_forms<true>(v, start, want, what) : expect_forms<false>(v, start, want, what);
      if (forms < 0) return;
      if (v.kind == PerPixel::doubles) ++drawn[0];
      if (forms > 0) ++drawn[1];
      if (v.aligned && forms > 0) ++drawn[2];
    }
  }
  // Each form drew many of the views.
  EXPECT_GT(drawn[0], 200);
  EXPECT_GT(drawn[1], 300);
  EXPECT_GT(drawn[2], 100);
  texture = texture_.data();
#endif
}

}  // namespace
