// Every faster form against its plain form, byte for byte over the whole of composite:
// the engines over a table of views (the scales and angles where the arithmetic changes
// regime, and random ones) on random pictures, the filters over random and drawn frames;
// each at every level of instructions this processor has (a level it lacks is skipped,
// saying so), and with the 16.16 engines' tiles in their portable rendering, which every
// processor runs.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "ladder/ladder_views.h"
#include "frame_buffers.h"
#include "simd_forms.h"
#include "frame/engines.h"
#include "frame/fast_kernels.h"
#include "frame/fast_paths.h"
#include "frame/filters.h"
#include "frame/frame.h"
#define TWIRL_SPAN_TARGET
#include "frame/span_tiles.h"
#include "span_windows.h"
#include "twirlite/fixed_engine.h"
#include "twirlite/real48.h"

namespace {

constexpr float half_pi_f = 1.57079637f;  // the still view of key Y
constexpr float pi_f = 3.14159274f;

struct View {
  float scale;
  float angle;
};

std::ostream& operator<<(std::ostream& os, const View& v) { return os << "scale " << v.scale << " angle " << v.angle; }

// Scales where the arithmetic changes regime (0, the 16.16 limit of 230 and past it,
// enormous, tiny, both signs) crossed with angles on and next to the quarter turns, where
// one step is nearly 0 and the per-pixel engines need the most digits; then random views.
std::vector<View> view_table() {
  const float scales[] = {0.0f, 1e-30f, 0.001f,  -0.001f, 0.25f,   0.5f,    1.0f, 1.05f,
                          3.0f, 4.0f,   229.99f, 230.0f,  -230.0f, 230.01f, 1e6f, -1e6f};
  std::vector<float> angles = {0.012271847f, 0.7853982f, -2.0f, 5.5f, half_pi_f, pi_f};
  for (int quarter = -1; quarter <= 4; ++quarter) {
    const float a = static_cast<float>(quarter * 1.5707963267948966);
    angles.insert(angles.end(), {a, std::nextafter(a, 10.0f), std::nextafter(a, -10.0f)});
  }

  std::vector<View> views;
  for (float s : scales)
    for (float a : angles) views.push_back({s, a});
  std::mt19937 random(20260101);
  std::uniform_real_distribution<float> turn(-7.0f, 7.0f);
  std::uniform_real_distribution<float> magnitude(-3.0f, 3.0f);
  for (int n = 0; n < 40; ++n) {
    const float s = std::pow(10.0f, magnitude(random)) * (n % 3 == 0 ? -1.0f : 1.0f);
    views.push_back({s, turn(random)});
  }
  // Values no view of the loop reaches but no call may mishandle.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  views.insert(views.end(), {{inf, 0.3f}, {-inf, 0.3f}, {nan, 0.3f}, {1.0f, nan}, {1.0f, inf}, {3e38f, 1.0f}});
  return views;
}

// Tests of which form a view takes, forcing the levels themselves.
class FastPathForms : public FrameBuffers {
 protected:
  void TearDown() override {
    restore_simd_level();
    force_portable_tiles(false);
    FrameBuffers::TearDown();
  }
};

class FastPathTest : public FrameBuffers, public ::testing::WithParamInterface<Forms> {
 protected:
  void SetUp() override {
    FrameBuffers::SetUp();
    if (const char* missing = level_missing(GetParam().level)) GTEST_SKIP() << GetParam().name << ": " << missing;
    use(GetParam());
  }
  void TearDown() override {
    restore_simd_level();
    force_portable_tiles(false);
    FrameBuffers::TearDown();
  }

  static void use(const Forms& f) {
    force_simd_level(f.level);
    force_portable_tiles(f.portable_tiles);
  }
  static std::string forms_name() { return std::string(" (") + GetParam().name + ")"; }

  void randomise(std::vector<std::uint8_t>& bytes) {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random_());
  }

  // Runs plain on one copy of the starting frame and fast on another; true when every
  // byte of composite ends the same, else reports the first that does not.
  bool same_bytes(const std::function<void()>& plain, const std::function<void()>& fast, const std::string& what) {
    const std::vector<std::uint8_t> start = composite_;
    plain();
    const std::vector<std::uint8_t> want = composite_;
    composite_ = start;
    fast();
    for (int i = 0; i < frame_bytes; ++i) {
      if (composite_[i] == want[i]) continue;
      ADD_FAILURE() << what << ": row " << i / screen_width << ", column " << i % screen_width << " is "
                    << int{composite_[i]} << ", the plain form gives " << int{want[i]};
      return false;
    }
    return true;
  }

  struct FilterPass {
    const char* name;
    std::function<void()> plain, fast;
  };

  // The three filters, and hyperlinear_columns at each of the given column counts.
  static std::vector<FilterPass> filter_passes(std::initializer_list<int> columns) {
    std::vector<FilterPass> passes;
    for (const FilterEntry& f : filter_table) passes.push_back({f.name, f.reference, f.run});
    for (int c : columns)
      passes.push_back(
          {"hyperlinear_columns", [c] { hyperlinear_columns_reference(c); }, [c] { hyperlinear_columns(c); }});
    return passes;
  }

  // Every pass over every frame.
  void expect_filters_agree(const std::vector<FilterPass>& passes, const std::vector<std::function<void()>>& frames) {
    for (const FilterPass& pass : passes)
      for (std::size_t f = 0; f < frames.size(); ++f) {
        frames[f]();
        const std::string what = std::string(pass.name) + forms_name() + ", frame " + std::to_string(f);
        if (!same_bytes(pass.plain, pass.fast, what)) return;
      }
  }

  std::mt19937 random_{7};
};

TEST_P(FastPathTest, EnginesWriteThePlainFormsBytes) {
  const std::vector<View> views = view_table();
  for (std::size_t n = 0; n < views.size(); ++n) {
    const View& view = views[n];
    // A fresh random picture every few views (changed in place, as a program may load
    // another), and a random frame around the window, so a pixel left unwritten or written
    // outside shows.
    if (n % 8 == 0) randomise(texture_);
    randomise(composite_);
    for (const EngineEntry& engine : engine_table) {
      if (engine.draw == engine.reference) continue;
      const std::string what = std::string(engine.name) + forms_name() + ", " + ::testing::PrintToString(view) + ", " +
                               engine_form(engine, view.scale, view.angle);
      if (!same_bytes([&] { engine.reference(view.scale, view.angle); }, [&] { engine.draw(view.scale, view.angle); },
                      what))
        return;
    }
  }
}

// The views the benchmarks and the accuracy report measure (24 angles through a turn at
// scales 0.25 to 4), on one random picture: the speed figures are of forms proved here.
TEST_P(FastPathTest, EnginesMatchOverTheReportsViews) {
  randomise(texture_);
  for (const LadderView& view : ladder_views()) {
    randomise(composite_);
    for (const EngineEntry& engine : engine_table) {
      if (engine.draw == engine.reference) continue;
      const std::string what = std::string(engine.name) + forms_name() + ", " +
                               ::testing::PrintToString(View{view.scale, view.angle}) + ", " +
                               engine_form(engine, view.scale, view.angle);
      if (!same_bytes([&] { engine.reference(view.scale, view.angle); }, [&] { engine.draw(view.scale, view.angle); },
                      what))
        return;
    }
  }
}

// twirlite's engine: the same stepping over 201 columns with steps of its own, rounded from
// six-byte reals, which wrap at large scales as the 32-bit registers do (a step itself past
// 32 bits stops the program, so the scales stay below that).
TEST_P(FastPathTest, CompactEngineWritesThePlainFormsBytes) {
  const char* const scales[] = {"0", "0.25", "0.5", "1", "1.05", "2", "-3", "229.99", "3000", "-20000"};
  std::vector<std::string> angles = {"0", "0.0122718463", "0.7853981634", "1.5707963268", "3.1415926536", "-2", "5.5"};
  std::uniform_real_distribution<double> turn(-7.0, 7.0);
  for (int n = 0; n < 12; ++n) angles.push_back(std::to_string(turn(random_)));
  int views = 0;
  for (const char* scale_text : scales)
    for (const std::string& angle_text : angles) {
      if (views++ % 8 == 0) randomise(texture_);
      randomise(composite_);
      const Real48 scale = Real48::from_decimal(scale_text), angle = Real48::from_decimal(angle_text);
      if (!same_bytes([&] { FixedRotateScale(scale, angle); }, [&] { FixedRotateScale_fast(scale, angle); },
                      std::string("FixedRotateScale") + forms_name() + ", scale " + scale_text + " angle " +
                          angle_text + ", " + FixedRotateScale_form(scale, angle)))
        return;
    }
}

// A gather loads four bytes a lane; the picture's last texels must not pull in bytes past
// its end, nor any texel bytes before its start. The picture is put flush against an
// unmapped page on either side, and the views sample its corners.
TEST_P(FastPathTest, EnginesReadNothingOutsideThePicture) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t span = (frame_bytes + page - 1) / page * page;
  for (const bool flush_end : {true, false}) {
    void* const region = mmap(nullptr, span + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    auto* const base = static_cast<std::uint8_t*>(region);
    ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + page + span, page, PROT_NONE), 0);
    std::uint8_t* const picture = flush_end ? base + page + span - frame_bytes : base + page;
    std::memcpy(picture, texture_.data(), frame_bytes);
    texture = picture;
    for (const EngineEntry& engine : engine_table)
      for (float scale : {1.6f, 1.7f, 1.9f, 2.3f, -1.6f, -1.9f})
        for (float angle : {0.0f, 0.001f, -0.001f, 3.0f}) engine.draw(scale, angle);
    // Upright, upside down and at the quarter turns, near the scales at which eight pixels of
    // the window's lower rows or outer columns span the picture's last texels: the 16-byte
    // loads of the run forms end there.
    for (int n = 0; n < 200; ++n)
      for (float angle : {0.0f, pi_f, half_pi_f, 3 * half_pi_f})
        FastRotateScale_fast(1.5f + 0.001f * static_cast<float>(n), angle);
    // The tiles' tables: sixteen-byte spans of sixteen rows at the picture's corners and
    // edges, from scales where a tile reads a few texels to the largest that take tiles.
    for (int n = 0; n < 60; ++n)
      for (float angle : {0.0f, 0.3f, 0.7853982f, pi_f, -half_pi_f, 2.5f})
        for (const EngineEntry* engine : {&engine_table[0], &engine_table[3]})
          engine->draw(0.3f + 0.02f * static_cast<float>(n), angle);
    texture = texture_.data();
    munmap(region, span + 2 * page);
  }
}

// The vector forms' names: AVX2 on x86-64; the browser build's frame library is built for
// WebAssembly SIMD (frame/CMakeLists.txt), whose level wasm has its own forms for the views
// exact in doubles, and runs the portable ones, built with its vector instructions, near the
// axes and for the views that need 64-bit counts. Its 16.16 engines take sixteen-pixel tiles
// where those fit (tiles16), AVX2 has none.
struct SimdNames {
  const char *plain, *aligned, *pairs, *filters, *tiles16;
};
#ifdef __EMSCRIPTEN__
constexpr bool wasm_build = true;
#else
constexpr bool wasm_build = false;
#endif
constexpr SimdNames simd_names =
    wasm_build ? SimdNames{"wasm simd", "portable aligned", "portable integer", "wasm simd", "wasm simd tiles"}
               : SimdNames{"avx2", "avx2 aligned", "avx2 pairs", "avx2", "avx2"};

// The tests above pass trivially if a fast form is never entered; these views must take
// it wherever the processor has AVX2 (or the build its WebAssembly SIMD forms), and the
// ones a double cannot hold must not.
TEST_F(FastPathForms, VectorFormsTakeTheViewsTheyAllow) {
  if (const char* missing = level_missing(vector_level)) GTEST_SKIP() << missing;
  force_simd_level(vector_level);
  for (const EngineEntry& engine : engine_table) {
    if (!engine.form) continue;
    const bool fixed16 = &engine == &engine_table[0] || &engine == &engine_table[3];
    for (const View& v : {View{1.05f, 0.012271847f}, View{3.0f, 0.012271847f}, View{0.5f, 0.3f}, View{-230.0f, 2.0f}})
      EXPECT_STREQ(engine_form(engine, v.scale, v.angle),
                   fixed16 && std::abs(v.scale) < 2.0f ? simd_names.tiles16 : simd_names.plain)
          << engine.name << ", " << v;
  }
  const EngineEntry& fast = engine_table[0];
  const EngineEntry& rotate = engine_table[1];
  const EngineEntry& mathematical = engine_table[2];
  const EngineEntry& fixed = engine_table[3];
  const EngineEntry& floating = engine_table[4];
  // Past |scale| 230 the 16.16 engines step in 64 bits, which only the plain form does.
  EXPECT_STREQ(engine_form(fast, 231.0f, 0.7853982f), "reference");
  EXPECT_STREQ(engine_form(fixed, -1e6f, 0.3f), "reference");
  EXPECT_STREQ(engine_form(rotate, 1.0f, half_pi_f), simd_names.plain);
  for (const EngineEntry* e : {&mathematical, &floating}) {
    // Near the picture's axes: the float quarter turn leaves a cosine of about 4.4e-8 beside
    // a sine of 1, exact in the extended form and not in one double.
    for (const View& v : {View{1.0f, half_pi_f}, View{0.5f, half_pi_f}, View{0.5f, pi_f}, View{1.0f, 0.0f},
                          View{0.0f, 1.0f}, View{229.99f, -half_pi_f}})
      EXPECT_STREQ(engine_form(*e, v.scale, v.angle), simd_names.aligned) << e->name << ", " << v;
    // Exact only in 64-bit counts of the smallest unit, and far from the axes.
    EXPECT_STREQ(engine_form(*e, 1e10f, 0.3f), simd_names.pairs) << e->name;
    // A vanishing scale beside the centre constants needs more digits than the extended form
    // has, and a non-finite one has none: the plain form draws both.
    EXPECT_STREQ(engine_form(*e, 1e-30f, 0.3f), "reference") << e->name;
    EXPECT_STREQ(engine_form(*e, std::numeric_limits<float>::infinity(), 0.3f), "reference") << e->name;
  }
}

// With AVX-512 the per-pixel engines take eight doubles a vector by the same three methods.
TEST_F(FastPathForms, AVX512PerPixelFormsTakeTheViewsTheyAllow) {
  if (const char* missing = level_missing(SimdLevel::avx512)) GTEST_SKIP() << missing;
  force_simd_level(SimdLevel::avx512);
  for (const EngineEntry* e : {&engine_table[2], &engine_table[4]}) {
    EXPECT_STREQ(engine_form(*e, 1.05f, 0.012271847f), "avx512") << e->name;
    EXPECT_STREQ(engine_form(*e, 0.5f, half_pi_f), "avx512 aligned") << e->name;
    EXPECT_STREQ(engine_form(*e, 1e10f, 0.3f), "avx512 pairs") << e->name;
    EXPECT_STREQ(engine_form(*e, 1e-30f, 0.3f), "reference") << e->name;
  }
  // RotateScale has sixteen rows a step.
  EXPECT_STREQ(engine_form(engine_table[1], 1.05f, 0.012271847f), "avx512");
}

// The portable rendering of the per-pixel engines' blocks takes every view the faster forms
// take, at every level, so that each processor proves the method the AVX-512 forms use.
TEST_F(FastPathForms, PortableBlocksTakeThePerPixelViews) {
  force_portable_tiles(true);
  for (const SimdLevelName& l : simd_level_names) {
    force_simd_level(l.level);
    for (const EngineEntry* e : {&engine_table[2], &engine_table[4]}) {
      EXPECT_STREQ(engine_form(*e, 1.05f, 0.012271847f), "portable blocks") << e->name;
      EXPECT_STREQ(engine_form(*e, 3.0f, 0.012271847f), "portable blocks") << e->name;
      EXPECT_STREQ(engine_form(*e, 0.5f, half_pi_f), "portable aligned blocks") << e->name;
      EXPECT_STREQ(engine_form(*e, 1e10f, 0.3f), "portable blocks") << e->name;
      EXPECT_STREQ(engine_form(*e, 1e-30f, 0.3f), "reference") << e->name;
    }
  }
}

// The span tiles take the 16.16 engines' views up to scales of about 1.5 (2.1 near the
// axes), past which no tile shape keeps its texels in a table, and the sparse tiles the
// views from scale 2.8 up to the wide ones; the AVX2 forms draw those between.
// WebAssembly's sixteen-pixel tiles take the views where some shape of them reads at most
// eight rows (scales up to about 2.2, by 4x4 tiles at the diagonals).
TEST_F(FastPathForms, TilesTakeTheViewsTheyAllow) {
  struct Case {
    View view;
    bool tiles, tiles16;
  };
  const Case cases[] = {
      {{1.05f, 0.012271847f}, true, true}, {{0.75f, 2.3684f}, true, true},      {{1.4f, 0.7853982f}, true, true},
      {{-1.9f, pi_f}, true, true},         {{0.001f, 1.0f}, true, true},        {{1.6f, 0.7853982f}, false, true},
      {{2.2f, 0.0f}, false, true},         {{3.0f, 0.3f}, true, false},         {{2.7f, 0.3f}, false, false},
      {{229.0f, 0.3f}, true, false},       {{231.0f, 0.7853982f}, false, false}};
  for (const Forms& f : all_forms) {
    if (const char* missing = level_missing(f.level)) {
      std::cout << "skipped " << f.name << ": " << missing << '\n';
      continue;
    }
    force_simd_level(f.level);
    force_portable_tiles(f.portable_tiles);
    const char* const tiles = f.portable_tiles ? "portable tiles" : "avx512 tiles";
    const char* const other = f.level != SimdLevel::none ? simd_names.plain : "reference";
    for (const EngineEntry* engine : {&engine_table[0], &engine_table[3]})
      for (const Case& c : cases) {
        const bool tiled = c.tiles && (f.portable_tiles || f.level == SimdLevel::avx512);
        const bool tiled16 = c.tiles16 && !f.portable_tiles && f.level == SimdLevel::wasm;
        const char* const want = c.view.scale > 230.0f ? "reference"
                                 : tiled               ? tiles
                                 : tiled16             ? simd_names.tiles16
                                                       : other;
        EXPECT_STREQ(engine_form(*engine, c.view.scale, c.view.angle), want)
            << f.name << ", " << engine->name << ", " << c.view;
      }
  }
}

// The per-pixel engines' arithmetic for given steps, as their plain forms write it.
std::vector<std::uint8_t> per_pixel_plain(bool rounded, float cosas, float sinas, const std::uint8_t* tex) {
  std::vector<std::uint8_t> window(window_columns * window_rows);
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) {
      const float xc = static_cast<float>(x - 100), yc = static_cast<float>(y - 100);
      long double tx = xc * static_cast<long double>(cosas) - yc * static_cast<long double>(sinas) + 160.0L;
      long double ty = xc * static_cast<long double>(sinas) + yc * static_cast<long double>(cosas) + 100.0L;
      if (rounded) {
        tx = rintl(tx);
        ty = rintl(ty);
      } else {
        tx = static_cast<float>(tx);
        ty = static_cast<float>(ty);
      }
      const bool inside = tx >= 0.0L && tx < 320.0L && ty >= 0.0L && ty < 200.0L;
      window[y * window_columns + x] =
          inside ? tex[static_cast<int>(ty) * screen_width + static_cast<int>(tx)] : std::uint8_t{0};
    }
  return window;
}

// Steps chosen so that one pixel's coordinate lies a hair beside a rounding boundary, where
// summing in plain doubles would round twice and take the neighbouring texel:
// - truncated: 17 cosas - 31 sinas + 160 = 129 - 2^-17 - 2^-50 at pixel (117, 131). The
//   nearest double is the float midpoint 129 - 2^-17, which rounds to the float 129 (ties to
//   even); the exact value rounds to the float below, which truncates to 128.
// - rounded: -17 cosas - 15 sinas + 160 = 126.5 + 2^-50 at pixel (83, 115). The nearest
//   double is 126.5, which rounds to 126; the exact value rounds to 127.
// Both sets of steps need sums beyond a double; the test also shows that plain doubles miss.
// Every form that can take such steps draws them: the aligned ones, and those that carry
// every pixel's sums (pairs of doubles, 64-bit integers) when the aligned form is refused.
TEST_P(FastPathTest, PerPixelEnginesRoundOnceWhereDoublesWouldTwice) {
  struct Case {
    bool rounded;
    float cosas, sinas;
    int x, y;
    double plain_double, exact_texel;
  };
  const float cosas = -std::ldexp(15790321.0f, -50);
  const Case cases[] = {
      {false, cosas, 1.0f + std::ldexp(1.0f, -22), 117, 131, 129, 128},
      {true, cosas, std::ldexp(9367279.0f, -22), 83, 115, 126, 127},
  };
  // A picture whose every column holds its own number: neighbouring texels differ.
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x) texture_[y * screen_width + x] = static_cast<std::uint8_t>(x);
  for (const Case& c : cases) {
    const double dx = c.x - 100, dy = c.y - 100;
    double naive = (dx * c.cosas - dy * c.sinas) + 160.0;
    naive = c.rounded ? std::rint(naive) : std::trunc(static_cast<float>(naive));
    ASSERT_EQ(naive, c.plain_double) << "the case no longer shows a double rounding";

    const std::vector<std::uint8_t> want = per_pixel_plain(c.rounded, c.cosas, c.sinas, texture_.data());
    ASSERT_EQ(want[c.y * window_columns + c.x], c.exact_texel);
    for (const bool aligned : {true, false}) {
      const char* const form = per_pixel_from_steps(c.rounded, c.cosas, c.sinas, aligned);
      ASSERT_NE(form, nullptr);
      for (int y = 0; y < window_rows; ++y)
        for (int x = 0; x < window_columns; ++x)
          ASSERT_EQ(composite_[y * screen_width + window_left + x], want[y * window_columns + x])
              << (c.rounded ? "rounded" : "truncated") << " case, " << form << ", pixel (" << x << ", " << y << ")";
    }
  }
}

// PipelinedFloatingRotateScale's ties at the picture's edges, where the rounding to even
// decides inside or out: a cosas of 321/128 puts column 36 at -0.5 (texel 0, inside) and
// column 164 at 320.5 (320, outside); 319/128 puts column 164 at 319.5 (320, outside) and
// column 36 at 0.5 (texel 0); -321/128 mirrors the first. Drawn by every form that takes
// such steps.
TEST_P(FastPathTest, PerPixelRoundedEnginesTakeTheEdgesTiesToEven) {
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x) texture_[y * screen_width + x] = static_cast<std::uint8_t>(x + 1);
  for (const float cosas : {321.0f / 128, 319.0f / 128, -321.0f / 128})
    for (const bool aligned : {true, false}) {
      const std::vector<std::uint8_t> want = per_pixel_plain(true, cosas, 0.0f, texture_.data());
      const int low = cosas > 0 ? 36 : 164, high = 200 - low;
      ASSERT_EQ(want[100 * window_columns + low], 1);
      ASSERT_EQ(want[100 * window_columns + high], 0);
      const char* const form = per_pixel_from_steps(true, cosas, 0.0f, aligned);
      ASSERT_NE(form, nullptr);
      for (int y = 0; y < window_rows; ++y)
        for (int x = 0; x < window_columns; ++x)
          ASSERT_EQ(composite_[y * screen_width + window_left + x], want[y * window_columns + x])
              << form << ", cosas " << cosas << ", pixel (" << x << ", " << y << ")";
    }
}

// The quarter turns and the views next to them, where the aligned forms draw: every quarter
// turn as a float and one float either side, at key Z's and key Y's scales and the extreme
// ones, with both forms this processor has.
TEST_P(FastPathTest, PerPixelEnginesMatchAtTheQuarterTurns) {
  std::vector<float> angles = {half_pi_f, pi_f};
  for (int quarter = -2; quarter <= 4; ++quarter) {
    const float a = static_cast<float>(quarter * 1.5707963267948966);
    angles.insert(angles.end(), {a, std::nextafter(a, 10.0f), std::nextafter(a, -10.0f)});
  }
  const float scales[] = {0.5f, 1.0f, -0.5f, 1.05f, 2.0f, 4.0f, 0.001f, 1e-6f, 229.99f, 1e4f, 3e7f, 1e10f};
  randomise(texture_);
  for (const float scale : scales)
    for (const float angle : angles)
      for (const EngineEntry* engine : {&engine_table[2], &engine_table[4]}) {
        randomise(composite_);
        const View view{scale, angle};
        const std::string what = std::string(engine->name) + forms_name() + ", " + ::testing::PrintToString(view) +
                                 ", " + engine_form(*engine, scale, angle);
        if (!same_bytes([&] { engine->reference(scale, angle); }, [&] { engine->draw(scale, angle); }, what)) return;
      }
}

// Steps no view need give, near either axis: the smaller step up to the largest the aligned
// form takes (a quarter texel over a row), so that a coordinate turns to its next texel
// somewhere inside many rows and columns, with the larger step at round values (every
// other row then starts on a boundary) and at random ones.
TEST_P(FastPathTest, PerPixelAlignedFormsTurnWhereThePlainFormsDo) {
  std::mt19937 random(15);
  std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
  randomise(texture_);
  for (int n = 0; n < 48; ++n) {
    const float large = n < 8
                            ? 0.25f * static_cast<float>(n + 1) * (n % 2 ? -1.0f : 1.0f)
                            : std::pow(2.0f, 5.0f * fraction(random) - 3.0f) * (fraction(random) < 0.5f ? -1.0f : 1.0f);
    // 0, and from a part in 50,000 of the limit (the sums still fit 64 bits) up to just under it.
    const float limit = 0.25f / 199.0f;
    float small = n % 4 == 0   ? std::nextafter(limit, 0.0f)
                  : n % 8 == 1 ? 0.0f
                               : limit * std::exp2(-16.0f * fraction(random));
    if (n % 3 == 0) small = -small;
    for (const bool swap : {false, true}) {
      const float cosas = swap ? large : small, sinas = swap ? small : large;
      for (const bool rounded : {false, true}) {
        const std::vector<std::uint8_t> want = per_pixel_plain(rounded, cosas, sinas, texture_.data());
        const char* const form = per_pixel_from_steps(rounded, cosas, sinas);
        ASSERT_NE(form, nullptr);
        ASSERT_NE(std::strstr(form, "aligned"), nullptr) << form;
        for (int y = 0; y < window_rows; ++y)
          for (int x = 0; x < window_columns; ++x)
            ASSERT_EQ(composite_[y * screen_width + window_left + x], want[y * window_columns + x])
                << (rounded ? "rounded" : "truncated") << ", " << form << ", cosas " << cosas << " sinas " << sinas
                << ", pixel (" << x << ", " << y << ")";
      }
    }
  }
}

// The 16.16 engines and RotateScale where the picture's edge crosses the window: groups
// of eight wholly outside are stored as 0 without a load, groups across the edge are masked.
// Scales in small steps put the edge at every place within a group, from the scales at which
// only the corners of a turned window leave the picture to those at which most of it lies
// outside; the angles are those of the speed report and the steep views near the quarter
// turns, where a row runs down a texel column.
TEST_P(FastPathTest, SteppingEnginesMatchAcrossThePicturesEdge) {
  std::vector<float> angles;
  for (int k = 0; k < 24; ++k) angles.push_back(static_cast<float>(k * (2 * 3.14159265358979323846 / 24) + 0.0123));
  for (const float steep : {half_pi_f, 3 * half_pi_f})
    for (const float off : {-0.05f, -0.001f, 0.0f, 0.001f, 0.05f}) angles.push_back(steep + off);
  randomise(texture_);
  for (int n = 0; n < 40; ++n) {
    const float scale = 0.43f + 0.097f * static_cast<float>(n);
    for (const float angle : angles) {
      randomise(composite_);
      for (const EngineEntry* engine : {&engine_table[0], &engine_table[1], &engine_table[3]}) {
        const std::string what = std::string(engine->name) + ", " + ::testing::PrintToString(View{scale, angle});
        if (!same_bytes([&] { engine->reference(scale, angle); }, [&] { engine->draw(scale, angle); }, what)) return;
      }
    }
  }
}

// The 16.16 engines near every quarter turn at the scales where a window column is drawn as
// runs along one texel row (up to about 2.1): a column's groups of eight then cross a texel
// row at every place within them, and the blocks of eight columns meet the picture's edge.
TEST_P(FastPathTest, SteppingEnginesMatchNearTheQuarterTurns) {
  randomise(texture_);
  for (int quarter = 0; quarter < 4; ++quarter) {
    const float turn = static_cast<float>(quarter * 1.5707963267948966);
    for (const float off : {-0.03f, -0.004f, 0.0f, 0.0005f, 0.004f, 0.03f}) {
      for (int n = 0; n < 24; ++n) {
        const float scale = 0.1f + 0.09f * static_cast<float>(n);
        randomise(composite_);
        for (const EngineEntry* engine : {&engine_table[0], &engine_table[3]}) {
          const std::string what = std::string(engine->name) + ", " + ::testing::PrintToString(View{scale, turn + off});
          if (!same_bytes([&] { engine->reference(scale, turn + off); }, [&] { engine->draw(scale, turn + off); },
                          what))
            return;
        }
      }
    }
  }
}

// Every tile shape and table size of the span tiles, from windows of random steps and
// centres (span_windows.h): most cross the picture's edge, where the tiles' masks and the
// tables' corners held inside the picture count, and the picture ends where an unmapped
// page begins, so a table read past it faults.
TEST_P(FastPathTest, SpanTilesOfEveryShapeWriteThePlainSteppingsBytes) {
  randomise(texture_);
  const PictureAtAPagesEnd at_end(texture_.data());
  ASSERT_NE(at_end.picture(), nullptr);
  texture = at_end.picture();
  const std::vector<SpanWindow> windows = span_windows(random_, 12);
  for (std::size_t n = 0; n < windows.size(); ++n) {
    const SpanWindow& w = windows[n];
    const int columns = n % 2 == 0 ? window_columns : window_columns + 1;
    randomise(composite_);
    std::vector<std::uint8_t> want = composite_;
    plain_window(w, columns, texture, want.data());
    const char* const form = draw_fixed_window(w.sinas, w.cosas, w.xc, w.yc, columns);
    if (form == nullptr) continue;  // the level none: only the plain stepping draws
    for (int k = 0; k < frame_bytes; ++k)
      ASSERT_EQ(composite_[k], want[k]) << form << forms_name() << ", tiles of " << w.plan.rows << " rows, table "
                                        << w.plan.table_width << " x " << w.plan.table_rows << ", steps " << w.sinas
                                        << ", " << w.cosas << ", centre " << w.xc << ", " << w.yc << ": row "
                                        << k / screen_width << ", column " << k % screen_width;
  }
  texture = texture_.data();
  EXPECT_EQ(span_shapes_of(windows), (std::vector<std::set<int>>{{1, 2, 4, 8}, {0, 16, 32, 64}, {0, 64, 128, 256}}))
      << "the random windows no longer reach every tile shape, table width and table size";
}

TEST_P(FastPathTest, FiltersWriteThePlainFormsBytes) {
  // Every column count, the short rows the row form hands back to the plain form included.
  const std::vector<FilterPass> passes = filter_passes({0, 1, 2, 3, 4, 5, 7, 8, 9, 100, 197, 198, 199});
  // Random bytes, bytes only at the extremes (largest sums, carries through every group),
  // flat frames, and frames an engine drew.
  std::vector<std::function<void()>> frames;
  for (int n = 0; n < 6; ++n) frames.push_back([this] { randomise(composite_); });
  frames.push_back([this] {
    for (auto& b : composite_) b = (random_() & 1) ? 255 : 0;
  });
  frames.push_back([this] { std::memset(composite_.data(), 255, frame_bytes); });
  frames.push_back([this] { std::memset(composite_.data(), 0, frame_bytes); });
  frames.push_back([this] {
    randomise(texture_);
    randomise(composite_);
    FastRotateScale(1.05f, 0.012271847f);
  });
  frames.push_back([this] {
    randomise(texture_);
    MathematicalRotateScale(0.5f, 2.0f);
  });

  expect_filters_agree(passes, frames);
}

// The AVX2 filters run sixteen rows side by side, each a few columns behind the one above,
// with an extra step between the two halves of a register: what crosses from one band of
// rows to the next, from row 8 to 9 of a band, into the last band's six rows, and in and out
// of the first and last columns goes through paths of its own. Lone bright pixels there,
// on a dark frame, show any value taken from the wrong step or lane; bright borders show
// the border values the lanes start and end with. hyperlinear takes the wavefront from 32
// columns on, and from 16 in the WebAssembly SIMD form, whose eight rows a band start at
// the same rows as the halves here. The AVX-512 form of bilinear and trilinear runs bands
// of 32 rows in two registers, the second starting at row 17 + 32 k, and the last six rows
// as sixteen lanes.
TEST_P(FastPathTest, FiltersAgreeAtTheWavefrontsEdges) {
  const std::vector<FilterPass> passes = filter_passes({15, 16, 17, 31, 32, 33, 64, 150});
  // Processed rows 1 + 16 k start the bands, 9 + 16 k the high halves; 193..198 are the last band.
  const int rows[] = {1, 2, 8, 9, 10, 16, 17, 18, 24, 25, 32, 33, 48, 49, 96, 97, 176, 177, 192, 193, 194, 197, 198};
  const int columns[] = {61, 62, 63, 64, 92, 93, 160, 255, 256, 257, 258};
  std::vector<std::function<void()>> frames;
  for (int r : rows)
    frames.push_back([this, r, &columns] {
      std::memset(composite_.data(), 0, frame_bytes);
      for (int c : columns) composite_[r * screen_width + c] = 255;
    });
  frames.push_back([this] {
    std::memset(composite_.data(), 0, frame_bytes);
    for (int y = 0; y < screen_height; ++y)
      composite_[y * screen_width + 60] = composite_[y * screen_width + 259] = 255;
    std::memset(composite_.data() + 60, 255, 200);
    std::memset(composite_.data() + 199 * screen_width + 60, 255, 200);
  });
  frames.push_back([this] {
    randomise(composite_);
    for (int y = 0; y < screen_height; ++y)
      composite_[y * screen_width + 60] = composite_[y * screen_width + 259] = static_cast<std::uint8_t>(y);
  });

  expect_filters_agree(passes, frames);
}

// The choice itself: a processor without AVX2 gets the portable forms whatever the
// environment says, and TWIRL_NO_SIMD refuses AVX2 on one that has it.
TEST(FastPathChoice, ProcessorAndEnvironmentDecide) {
  constexpr SimdLevel none = SimdLevel::none, avx2 = SimdLevel::avx2, avx512 = SimdLevel::avx512;
  constexpr SimdLevel wasm = SimdLevel::wasm;
  struct Case {
    SimdLevel processor;
    const char* simd;
    const char* no_simd;
    SimdLevel want;
    bool unknown;
  };
  const Case cases[] = {
      // Unset: the processor's best.
      {none, nullptr, nullptr, none, false},
      {avx2, nullptr, nullptr, avx2, false},
      {wasm, nullptr, nullptr, wasm, false},
      // Asked for: taken where the processor has it, else the processor's best.
      {avx512, "avx2", nullptr, avx2, false},
      {avx512, "none", nullptr, none, false},
      {wasm, "none", nullptr, none, false},
      {avx2, "avx512", nullptr, avx2, false},
      {none, "avx512", nullptr, none, false},
      {none, "avx2", nullptr, none, false},
      {none, "wasm", nullptr, none, false},
      {wasm, "avx2", nullptr, wasm, false},
      {avx512, "wasm", nullptr, avx512, false},
      // The older switch: anything but "" or "0" is none, whatever TWIRL_SIMD says.
      {avx512, nullptr, "1", none, false},
      {avx2, nullptr, "yes", none, false},
      {avx512, "avx512", "1", none, false},
      {avx512, nullptr, "0", avx512, false},
      {avx2, nullptr, "", avx2, false},
      // A name of no level, the empty one too: said, and the processor's best.
      {avx512, "", nullptr, avx512, true},
      {avx512, "sse", nullptr, avx512, true},
      {avx2, "AVX2", nullptr, avx2, true},
      {avx512, "avx512 ", nullptr, avx512, true},
  };
  for (const Case& c : cases) {
    bool unknown = false;
    EXPECT_EQ(simd_level_wanted(c.processor, c.simd, c.no_simd, &unknown), c.want)
        << simd_level_name(c.processor) << ", TWIRL_SIMD " << (c.simd ? c.simd : "unset") << ", TWIRL_NO_SIMD "
        << (c.no_simd ? c.no_simd : "unset");
    EXPECT_EQ(unknown, c.unknown) << (c.simd ? c.simd : "unset");
  }
}

// Each level forced in turn: the forms follow it, never above what the processor has.
TEST(FastPathChoice, ForcingALevelTakesItsFormsEverywhere) {
  for (const SimdLevelName& l : simd_level_names) {
    const SimdLevel level = l.level;
    force_simd_level(level);
    const SimdLevel got = simd_level_within(level, processor_simd_level()) ? level : processor_simd_level();
    EXPECT_EQ(simd_level(), got) << l.name;
    EXPECT_EQ(simd_paths_active(), got != SimdLevel::none);
    EXPECT_STREQ(filter_form(), got == SimdLevel::avx512 ? "avx512"
                                : got != SimdLevel::none ? simd_names.filters
                                                         : "portable");
    const char* const fixed = got == SimdLevel::avx512 ? "avx512 tiles"
                              : got == SimdLevel::wasm ? simd_names.tiles16
                              : got != SimdLevel::none ? simd_names.plain
                                                       : "reference";
    EXPECT_STREQ(engine_form(engine_table[0], 1.05f, 0.012271847f), fixed) << l.name;
    EXPECT_STREQ(engine_form(engine_table[0], 3.0f, 0.012271847f),
                 got != SimdLevel::none ? simd_names.plain : "reference");
    // hyperlinear_columns takes the wavefront from its least number of columns on.
    const int least = got == SimdLevel::wasm ? 16 : 32;
    EXPECT_STREQ(hyperlinear_form(least), filter_form()) << l.name;
    EXPECT_STREQ(hyperlinear_form(least - 1), "portable") << l.name;
    EXPECT_STREQ(hyperlinear_form(1), "reference") << l.name;
    EXPECT_STREQ(hyperlinear_form(200), "reference") << l.name;
  }
  restore_simd_level();
}

TEST(FastPathChoice, ForcingThePortableFormsTakesThemEverywhere) {
  // force_portable_paths is the level none by another name.
  force_portable_paths(true);
  EXPECT_FALSE(simd_paths_active());
  EXPECT_STREQ(filter_form(), "portable");
  for (const EngineEntry& engine : engine_table) {
    const bool per_pixel =
        engine.reference == MathematicalRotateScale || engine.reference == PipelinedFloatingRotateScale;
    EXPECT_STREQ(engine_form(engine, 1.05f, 0.012271847f), per_pixel ? "portable" : "reference") << engine.name;
    if (per_pixel) {
      EXPECT_STREQ(engine_form(engine, 0.5f, half_pi_f), "portable aligned") << engine.name;
      EXPECT_STREQ(engine_form(engine, 1e10f, 0.3f), "portable integer") << engine.name;
    }
  }
  force_portable_paths(false);
  EXPECT_STREQ(filter_form(), simd_level() == SimdLevel::avx512 ? "avx512"
                              : simd_paths_active()             ? simd_names.filters
                                                                : "portable");
}

INSTANTIATE_TEST_SUITE_P(Levels, FastPathTest, ::testing::ValuesIn(all_forms),
                         [](const ::testing::TestParamInfo<Forms>& info) { return std::string(info.param.name); });

}  // namespace
