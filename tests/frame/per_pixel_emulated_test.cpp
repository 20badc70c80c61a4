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
  bool rounded;  // PipelinedFloatingRotateScale's, else MathematicalRotateScale's
};

// The fast-path tests' views: scales where the arithmetic changes regime (zoomed far in and
// out, both signs, past the 16.16 range, enormous) crossed with the start-up view's angle,
// key Y's still view, the quarter turns and the floats beside them, each engine taking every
// other one (both take every scale, and each angle at half the scales: the plain forms'
// extended arithmetic is slow under qemu); the speed report's 24 angles through a turn;
// and values no view reaches, for both.
std::vector<View> table_views() {
  const float scales[] = {1e-30f, 1e-6f, 0.001f, -0.001f, 0.25f, 0.5f, -0.5f, 1.0f,
                          1.05f,  2.0f,  4.0f,   230.01f, -1e6f, 3e7f, 1e10f};
  std::vector<float> angles = {0.012271847f, 0.7853982f, -2.0f, 5.5f, half_pi_f, pi_f};
  for (int quarter = -1; quarter <= 4; ++quarter) {
    const float a = static_cast<float>(quarter * 1.5707963267948966);
    angles.insert(angles.end(), {a, std::nextafter(a, 10.0f), std::nextafter(a, -10.0f)});
  }
  std::vector<View> views;
  for (std::size_t i = 0; i < std::size(scales); ++i)
    for (std::size_t j = 0; j < angles.size(); ++j) views.push_back({scales[i], angles[j], (i + j) % 2 == 1});
  for (int k = 0; k < 24; ++k)
    views.push_back({k % 3 == 0   ? 0.25f
                     : k % 3 == 1 ? 1.0f
                                  : 4.0f,
                     static_cast<float>(k * (2 * 3.14159265358979323846 / 24) + 0.0123), k % 2 == 1});
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const bool rounded : {false, true})
    for (const auto& [scale, angle] :
         {std::pair{inf, 0.3f}, {-inf, 0.3f}, {nan, 0.3f}, {1.0f, nan}, {1.0f, inf}, {3e38f, 1.0f}, {0.0f, 0.3f}})
      views.push_back({scale, angle, rounded});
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
  // Views of doubles (the doubles and pairs forms), views the aligned form does not take (the
  // doubles or pairs form), and those it does: each many.
  int drawn[3] = {};
  for (const View& view : table_views()) {
    const bool rounded = view.rounded;
    const PerPixelView v = per_pixel_view(per_pixel_trig(view.scale, view.angle), rounded ? widthconst : 160.0f,
                                          rounded ? heightconst : 100.0f);
    // Only the plain form draws these.
    if (v.kind == PerPixel::plain) continue;
    randomise(composite_);
    const std::vector<std::uint8_t> start = composite_;
    if (rounded) PipelinedFloatingRotateScale(view.scale, view.angle);
    else MathematicalRotateScale(view.scale, view.angle);
    const std::vector<std::uint8_t> want = composite_;
    const std::string what = std::string(rounded ? "PipelinedFloatingRotateScale" : "MathematicalRotateScale") +
                             ", scale " + std::to_string(view.scale) + ", angle " + std::to_string(view.angle);
    const int forms = rounded ? expect_forms<true>(v, start, want, what) : expect_forms<false>(v, start, want, what);
    if (forms < 0) return;
    drawn[0] += v.kind == PerPixel::doubles;
    drawn[1] += !v.aligned;
    drawn[2] += v.aligned;
  }
  // Each form drew many of the views.
  EXPECT_GT(drawn[0], 80);
  EXPECT_GT(drawn[1], 80);
  EXPECT_GT(drawn[2], 100);
  texture = texture_.data();
#endif
}

// The aarch64 build's tests run under qemu, and the sanitizer build's unoptimised, where the
// emulated forms take some fifteen to forty times as long as here: fewer random steps there.
#if defined(__x86_64__) && defined(NDEBUG)
constexpr int random_steps = 2000;
#else
constexpr int random_steps = 200;
#endif

// Steps no view need give, against the portable form that counts every sum in 64-bit
// integers (itself held to the plain forms by the fast-path tests): coordinates a hair
// beside a rounding boundary, where a sum in plain doubles would round twice (the pairs
// form's round to odd decides them), PipelinedFloatingRotateScale's ties at the picture's
// edges, and random steps, a quarter of them near an axis, where the aligned form draws.
TEST_F(PerPixelEmulated, AVX512FormsWriteTheExactFormsBytesAtAnySteps) {
  if (!TWIRL_EMULATED_AVX512) GTEST_SKIP() << emulation_missing;
#if TWIRL_EMULATED_AVX512
  struct Steps {
    bool rounded;
    float cosas, sinas;
  };
  // 17 cosas - 31 sinas + 160 = 129 - 2^-17 - 2^-50 at pixel (117, 131), and -17 cosas -
  // 15 sinas + 160 = 126.5 + 2^-50 at pixel (83, 115), as the fast-path tests show them.
  const float tiny = -std::ldexp(15790321.0f, -50);
  std::vector<Steps> steps = {{false, tiny, 1.0f + std::ldexp(1.0f, -22)},
                              {true, tiny, std::ldexp(9367279.0f, -22)},
                              {true, 321.0f / 128, 0.0f},
                              {true, 319.0f / 128, 0.0f},
                              {true, -321.0f / 128, 0.0f}};
  std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
  for (int n = 0; n < random_steps; ++n) {
    const auto signed_random = [&](float low, float high) {
      const float f = std::exp2(low + (high - low) * fraction(random_));
      return fraction(random_) < 0.5f ? -f : f;
    };
    const float large = signed_random(-4.0f, 3.0f);
    const float other = n % 4 == 0 ? signed_random(-24.0f, -9.7f) : signed_random(-4.0f, 3.0f);
    steps.push_back(n % 2 ? Steps{n % 3 == 0, large, other} : Steps{n % 3 == 0, other, large});
  }

  randomise(texture_);
  const PictureAtAPagesEnd at_end(texture_.data());
  ASSERT_NE(at_end.picture(), nullptr);
  texture = at_end.picture();
  int aligned = 0;
  for (const Steps& st : steps) {
    const PerPixelView v = per_pixel_view(FloatTrig{st.sinas, st.cosas}, 160.0f, 100.0f);
    ASSERT_NE(v.kind, PerPixel::plain) << st.cosas << ", " << st.sinas;
    randomise(composite_);
    const std::vector<std::uint8_t> start = composite_;
    if (st.rounded) draw_per_pixel_integers<true>(v);
    else draw_per_pixel_integers<false>(v);
    const std::vector<std::uint8_t> want = composite_;
    const std::string what = std::string(st.rounded ? "rounded" : "truncated") + ", cosas " + std::to_string(st.cosas) +
                             ", sinas " + std::to_string(st.sinas);
    const int forms = st.rounded ? expect_forms<true>(v, start, want, what) : expect_forms<false>(v, start, want, what);
    if (forms < 0) break;
    aligned += v.aligned;
  }
  texture = texture_.data();
  EXPECT_GT(aligned, random_steps / 8);
#endif
}

}  // namespace
