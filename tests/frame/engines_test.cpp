// The five engines against views whose every pixel is known: which texel each window
// pixel takes, where the engines differ and why, and that no scale or angle makes one
// read or write where it must not.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame_buffers.h"
#include "frame/engine_math.h"
#include "frame/engines.h"
#include "frame/frame.h"

namespace {

constexpr float startup_angle = 0.012271847f;  // pi/256
constexpr float startup_scale = 1.05f;
constexpr float pi_f = 3.14159274f;
constexpr float half_pi_f = 1.57079637f;  // the still view of key Y

// A texel, or black when x is -1.
struct Texel {
  int x;
  int y;
  bool operator==(const Texel&) const = default;
};
constexpr Texel black{-1, -1};

std::ostream& operator<<(std::ostream& os, const Texel& t) {
  if (t == black) return os << "black";
  return os << "(" << t.x << ", " << t.y << ")";
}

// Window pixel (j, i) of the map, j the column within the window and i the row.
using TexelMap = std::vector<Texel>;
Texel at(const TexelMap& map, int j, int i) { return map[i * window_columns + j]; }

const char* name_of(EngineFunction draw) {
  for (int e = 0; e < engine_count; ++e)
    if (engine_table[e].draw == draw || engine_table[e].reference == draw) return engine_table[e].name;
  return "?";
}

class EngineTest : public FrameBuffers {
 protected:
  void fill_texture(const std::function<std::uint8_t(int x, int y)>& value) {
    for (int y = 0; y < screen_height; ++y)
      for (int x = 0; x < screen_width; ++x) texture_[y * screen_width + x] = value(x, y);
  }

  // Which texel each window pixel takes, read from three frames drawn from textures that
  // hold, never as 0, the low 7 bits of the column, the rest of the column, and the row.
  TexelMap texel_map(EngineFunction draw, float scale, float angle) {
    std::array<std::vector<std::uint8_t>, 3> frames;
    for (int pass = 0; pass < 3; ++pass) {
      fill_texture([pass](int x, int y) {
        return static_cast<std::uint8_t>(pass == 0 ? 1 + (x & 127) : pass == 1 ? 1 + (x >> 7) : 1 + y);
      });
      draw(scale, angle);
      for (int i = 0; i < window_rows; ++i)
        for (int j = 0; j < window_columns; ++j) frames[pass].push_back(composite_[i * screen_width + window_left + j]);
    }
    TexelMap map;
    for (std::size_t p = 0; p < frames[0].size(); ++p) {
      const int lo = frames[0][p], hi = frames[1][p], row = frames[2][p];
      if (lo == 0 && hi == 0 && row == 0) {
        map.push_back(black);
      } else {
        EXPECT_TRUE(lo != 0 && hi != 0 && row != 0) << name_of(draw) << " pixel " << p;
        map.push_back({(hi - 1) * 128 + (lo - 1), row - 1});
      }
    }
    return map;
  }
};

// The selector values are fixed by the keys: the loop indexes this table with them.
TEST(EngineTable, OrderMatchesTheSelector) {
  const std::array<EngineFunction, 5> in_order = {FastRotateScale, RotateScale, MathematicalRotateScale,
                                                  PipelinedFixedRotateScale, PipelinedFloatingRotateScale};
  ASSERT_GE(engine_count, 5);
  std::string keys;
  for (int e = 0; e < 5; ++e) {
    EXPECT_EQ(engine_table[e].reference, in_order[e]) << engine_table[e].name;
    keys += engine_table[e].key;
  }
  EXPECT_EQ(keys, "NFMAX");
  EXPECT_EQ(widthconst, 160.0f);
  EXPECT_EQ(heightconst, 100.0f);
  EXPECT_EQ(fixedconst, 65536);
}

// The 486 rate each entry carries, by its key, is the closing text's ladder, which the
// machine's pace holds each engine to.
TEST(EngineTable, EachEngineCarriesItsLadderRate) {
  const std::string ladder = "M=~4.5fps F=~6fps X=~12fps N=~22fps A=~34fps";
  for (int e = 0; e < 5; ++e) {
    const std::size_t at = ladder.find(std::string(1, engine_table[e].key) + "=~");
    ASSERT_NE(at, std::string::npos) << engine_table[e].name;
    EXPECT_EQ(engine_table[e].fps_486, std::stod(ladder.substr(at + 3))) << engine_table[e].name;
  }
}

TEST_F(EngineTest, IdentityCopiesTheTextureInPlace) {
  for (const EngineEntry& engine : engine_table) {
    const TexelMap map = texel_map(engine.draw, 1.0f, 0.0f);
    for (int i = 0; i < window_rows; ++i)
      for (int j = 0; j < window_columns; ++j)
        ASSERT_EQ(at(map, j, i), (Texel{window_left + j, i})) << engine.name << " j=" << j << " i=" << i;
  }
}

TEST_F(EngineTest, ScaleZeroFillsTheWindowWithTheCentreTexel) {
  const std::array<std::pair<float, float>, 4> views = {{{0.0f, 0.0f}, {0.0f, 1.0f}, {-0.0f, 2.5f}, {0.0f, 1e30f}}};
  for (const EngineEntry& engine : engine_table)
    for (const auto& [scale, angle] : views) {
      const TexelMap map = texel_map(engine.draw, scale, angle);
      for (const Texel& t : map) ASSERT_EQ(t, (Texel{160, 100})) << engine.name << " angle " << angle;
    }
}

TEST_F(EngineTest, StartUpViewSteps) {
  const FixedSteps fast = fast_steps(startup_scale, startup_angle);
  EXPECT_EQ(fast.sinas, -844);
  EXPECT_EQ(fast.cosas, 68807);
  EXPECT_EQ(fast.xc, 3689460);
  EXPECT_EQ(fast.yc, -411500);
  EXPECT_FALSE(fast.wide);

  // The cosine product is 68807.5...: rounded, not truncated.
  const FixedSteps piped = pipelined_fixed_steps(startup_scale, startup_angle);
  EXPECT_EQ(piped.sinas, -844);
  EXPECT_EQ(piped.cosas, 68808);
  EXPECT_EQ(piped.xc, 3689360);
  EXPECT_EQ(piped.yc, -411600);
  EXPECT_FALSE(piped.wide);

  const FloatSteps rotate = rotate_steps(startup_scale, startup_angle);
  EXPECT_EQ(rotate.sinas, -0.012885115f);
  EXPECT_EQ(rotate.cosas, 1.0499209f);
  EXPECT_EQ(rotate.xc, 56.296421f);
  EXPECT_EQ(rotate.yc, -6.2806029f);

  // The per-pixel engines take the angle itself: the sine changes sign, the cosine does not.
  const FloatTrig trig = per_pixel_trig(startup_scale, startup_angle);
  EXPECT_EQ(trig.sinas, 0.012885115f);
  EXPECT_EQ(trig.cosas, 1.0499209f);
}

TEST_F(EngineTest, StartUpViewCentre) {
  // RotateScale's centre carries the rounding of 200 float additions (159.99997, 99.999985);
  // the others reach texel (160, 100) exactly.
  const std::array<std::pair<EngineFunction, Texel>, 5> cases = {{
      {FastRotateScale, {160, 100}},
      {RotateScale, {159, 99}},
      {MathematicalRotateScale, {160, 100}},
      {PipelinedFixedRotateScale, {160, 100}},
      {PipelinedFloatingRotateScale, {160, 100}},
  }};
  for (const auto& [draw, centre] : cases)
    EXPECT_EQ(at(texel_map(draw, startup_scale, startup_angle), 100, 100), centre) << name_of(draw);
}

// An expectation for one pixel of a view, or nothing where the view leaves it open.
using Expectation = std::function<std::optional<Texel>(int j, int i)>;

void expect_map(const TexelMap& map, const Expectation& expected, const char* what) {
  int failures = 0;
  for (int i = 0; i < window_rows; ++i)
    for (int j = 0; j < window_columns; ++j) {
      const std::optional<Texel> want = expected(j, i);
      if (want && at(map, j, i) != *want && failures++ < 5)
        ADD_FAILURE() << what << " j=" << j << " i=" << i << ": got " << at(map, j, i) << ", want " << *want;
    }
  EXPECT_EQ(failures, 0) << what;
}

// Truncated steps of -65535 where the exact ones are -65536: floor of the coordinate falls
// one short on the side where the offset is negative.
int truncated_turn(int base, int d) { return base - d - (d < 0 ? 1 : 0); }

TEST_F(EngineTest, HalfTurn) {
  // angle pi as a float, scale 1: the exact mapping puts row 0 on texture row 200.
  const std::array<std::pair<EngineFunction, Expectation>, 5> cases = {{
      // cosas -65535: row 0 samples ylong = 13107100, just inside row 199.
      {FastRotateScale,
       [](int j, int i) -> std::optional<Texel> {
         return Texel{truncated_turn(160, j - 100), truncated_turn(100, i - 100)};
       }},
      // Row 0 starts at ty = 200.000015 and the per-pixel step of 8.7e-8 is lost in rounding,
      // as it is on every row down to 198. Row 199 starts at 1 + 2^-16, where the step rounds
      // to one unit of 2^-23: 128 of them reach 1.0, the next falls into texture row 0.
      {RotateScale,
       [](int j, int i) -> std::optional<Texel> {
         if (i == 0) return black;
         if (i == 199 && j > 128) return Texel{260 - j, 0};
         return Texel{260 - j, 200 - i};
       }},
      // Row 0: ty = 200 - 8.74e-8 * (x - 100) rounds to 200.0 up to x = 187, below it after;
      // tx = 260 - x - 8.74e-6 rounds below the integer, so it truncates to 259 - x.
      {MathematicalRotateScale,
       [](int j, int i) -> std::optional<Texel> {
         if (i != 0) return std::nullopt;
         if (j < 188) return black;
         return Texel{259 - j, 199};
       }},
      // cosas rounds to -65536: an exact half turn.
      {PipelinedFixedRotateScale,
       [](int j, int i) -> std::optional<Texel> {
         if (i == 0) return black;
         return Texel{260 - j, 200 - i};
       }},
      {PipelinedFloatingRotateScale,
       [](int j, int i) -> std::optional<Texel> {
         if (i == 0) return black;
         if (i == 1) return Texel{260 - j, 199};
         return std::nullopt;
       }},
  }};
  for (const auto& [draw, expected] : cases) expect_map(texel_map(draw, 1.0f, pi_f), expected, name_of(draw));
}

TEST_F(EngineTest, QuarterTurnOfTheStillView) {
  // FastRotateScale's sinas of -65535 doubles texture row 100 into window columns 100 and
  // 101 and texture column 160 into window rows 99 and 100; the rounded -65536 does not.
  expect_map(
      texel_map(FastRotateScale, 1.0f, half_pi_f),
      [](int j, int i) -> std::optional<Texel> {
        const int dx = j - 100, dy = i - 100;
        return Texel{truncated_turn(160, dy), 100 + dx - (dx > 0 ? 1 : 0)};
      },
      "FastRotateScale");
  expect_map(
      texel_map(PipelinedFixedRotateScale, 1.0f, half_pi_f),
      [](int j, int i) -> std::optional<Texel> {
        return Texel{260 - i, j};
      },
      "PipelinedFixedRotateScale");

  const TexelMap fast = texel_map(FastRotateScale, 1.0f, half_pi_f);
  EXPECT_EQ(at(fast, 0, 0), (Texel{259, 0}));
  EXPECT_EQ(at(fast, 0, 199), (Texel{61, 0}));
  EXPECT_EQ(at(fast, 100, 50).y, 100);
  EXPECT_EQ(at(fast, 101, 50).y, 100);
}

TEST_F(EngineTest, DoubleSizeColumnsOnTheCentreRow) {
  // Scale 0.5: texture columns for window columns 0..11 of row 100. Exact halves go to the
  // even column when rounded, so even columns are three pixels wide and odd ones one.
  const std::array<int, 12> truncated = {110, 110, 111, 111, 112, 112, 113, 113, 114, 114, 115, 115};
  const std::array<int, 12> ties_to_even = {110, 110, 111, 112, 112, 112, 113, 114, 114, 114, 115, 116};
  for (const EngineEntry& engine : engine_table) {
    const auto& want = engine.reference == PipelinedFloatingRotateScale ? ties_to_even : truncated;
    const TexelMap map = texel_map(engine.draw, 0.5f, 0.0f);
    for (int j = 0; j < 12; ++j) EXPECT_EQ(at(map, j, 100), (Texel{want[j], 100})) << engine.name << " j=" << j;
  }
}

// Views at angle 0 whose scale is chosen to put one coordinate of a pixel exactly on a
// bound of the picture, the other at the centre.
struct EdgeCase {
  EngineFunction draw;
  float scale;
  int j, i;
  Texel want;
  const char* what;
};

float fixed_scale(std::int32_t step) { return static_cast<float>(step) / 65536.0f; }

TEST_F(EngineTest, PictureEdges) {
  std::vector<EdgeCase> cases;
  for (EngineFunction draw : {FastRotateScale, PipelinedFixedRotateScale}) {
    cases.insert(cases.end(), {
                                  {draw, fixed_scale(163840), 36, 100, {0, 100}, "xlong 0"},
                                  {draw, fixed_scale(163840), 35, 100, black, "xlong -163840"},
                                  {draw, fixed_scale(163840), 163, 100, {317, 100}, "xlong 0x13D8000"},
                                  {draw, fixed_scale(163840), 164, 100, black, "xlong 0x1400000"},
                                  {draw, fixed_scale(163840), 100, 60, {160, 0}, "ylong 0"},
                                  {draw, fixed_scale(163840), 100, 140, black, "ylong 0xC80000"},
                                  {draw, fixed_scale(3495253), 103, 100, {319, 100}, "xlong 0x13FFFFF"},
                                  {draw, fixed_scale(953251), 89, 100, black, "xlong -1"},
                                  {draw, fixed_scale(953251), 90, 100, {14, 100}, "xlong 953250"},
                                  {draw, fixed_scale(168041), 100, 139, {160, 199}, "ylong 0xC7FFFF"},
                                  {draw, fixed_scale(168041), 100, 140, black, "ylong 0xCA9068"},
                              });
  }
  // Truncation toward zero alone would give -0.875 texel 0.
  for (EngineFunction draw : {FastRotateScale, RotateScale, MathematicalRotateScale, PipelinedFixedRotateScale}) {
    cases.push_back({draw, 1.625f, 1, 100, black, "x -0.875"});
    cases.push_back({draw, 1.625f, 2, 100, {0, 100}, "x 0.75"});
  }
  const EngineFunction piped = PipelinedFloatingRotateScale;
  cases.insert(cases.end(), {
                                {piped, 1.625f, 1, 100, black, "x -0.875"},
                                {piped, 1.625f, 2, 100, {1, 100}, "x 0.75"},
                                {piped, 53.5f, 97, 100, {0, 100}, "x -0.5"},
                                {piped, 158.5f, 99, 100, {2, 100}, "x 1.5"},
                                {piped, 158.5f, 101, 100, {318, 100}, "x 318.5"},
                                {piped, 14.5f, 110, 100, {305, 100}, "x 305"},
                                {piped, 14.5f, 111, 100, black, "x 319.5"},
                                {piped, 99.5f, 100, 99, {160, 0}, "y 0.5"},
                                {piped, 99.5f, 100, 101, black, "y 199.5"},
                            });
  for (const EdgeCase& c : cases)
    EXPECT_EQ(at(texel_map(c.draw, c.scale, 0.0f), c.j, c.i), c.want) << name_of(c.draw) << ": " << c.what;
}

// The 16.16 engines against the closed form of their stepping, in 64-bit integers: exact
// for the 32-bit stepping up to |scale| 230 and the true mapping of the steps beyond it.
TEST_F(EngineTest, FixedEnginesFollowTheirStepsAtEveryScale) {
  const std::array<float, 11> scales = {startup_scale, 230.0f, -230.0f, 231.0f,  -231.0f, 1000.0f,
                                        -4096.5f,      1e6f,   2e7f,    FLT_MAX, -FLT_MAX};
  const std::array<float, 5> angles = {startup_angle, 0.7853982f, -2.0f, 1e30f, -1e30f};
  const std::array<std::pair<EngineFunction, FixedSteps (*)(float, float)>, 2> engines = {{
      {FastRotateScale, fast_steps},
      {PipelinedFixedRotateScale, pipelined_fixed_steps},
  }};
  bool some_wide = false;
  for (const auto& [draw, steps] : engines)
    for (float scale : scales)
      for (float angle : angles) {
        const FixedSteps st = steps(scale, angle);
        if (scale >= -230.0f && scale <= 230.0f) { EXPECT_FALSE(st.wide) << scale << " " << angle; }
        some_wide = some_wide || st.wide;
        const std::string what =
            std::string(name_of(draw)) + " scale " + std::to_string(scale) + " angle " + std::to_string(angle);
        expect_map(
            texel_map(draw, scale, angle),
            [&st](int j, int i) -> std::optional<Texel> {
              const std::int64_t dx = j - 100, dy = i - 100;
              const std::int64_t xlong = 0xA00000 + st.cosas * dx + st.sinas * dy;
              const std::int64_t ylong = 0x640000 + st.cosas * dy - st.sinas * dx;
              if (xlong < 0 || xlong >= 320 * 65536 || ylong < 0 || ylong >= 200 * 65536) return black;
              return Texel{static_cast<int>(xlong >> 16), static_cast<int>(ylong >> 16)};
            },
            what.c_str());
      }
  EXPECT_TRUE(some_wide);
  // At 231 a quarter turn's diagonal already leaves 32 bits; square to the axes it does not.
  EXPECT_TRUE(fast_steps(231.0f, 0.7853982f).wide);
  EXPECT_FALSE(fast_steps(231.0f, 0.0f).wide);
}

// Every engine at extreme views: nothing outside the window changes, every window pixel is
// written, and the engines that do not accumulate error still put texel (160, 100) at the
// window centre. Run under the sanitizers, this is also the test that no conversion or
// addition is undefined and no read leaves texture.
TEST_F(EngineTest, ExtremeViewsStayInsideTheirBuffers) {
  const std::array<float, 15> scales = {0.0f,    1e-30f, -1e-30f, 0.001f,  -0.001f,  230.0f,  -230.0f, 231.0f,
                                        -231.0f, 1e6f,   -1e6f,   3.4e38f, -3.4e38f, FLT_MAX, -FLT_MAX};
  const std::array<float, 10> angles = {0.0f, 1e30f,       -1e30f,      half_pi_f,  -half_pi_f,
                                        pi_f, 4.71238899f, 6.28318548f, 0.7853982f, 1.57079625f};
  constexpr std::uint8_t sentinel = 0xA5;
  constexpr std::uint8_t centre_value = 0xC8;
  // Every texel below the sentinel, the centre texel different from all others.
  fill_texture([](int x, int y) { return static_cast<std::uint8_t>(1 + (x * 7 + y * 3) % 127); });
  texture_[100 * screen_width + 160] = centre_value;

  for (const EngineEntry& engine : engine_table)
    for (float scale : scales)
      for (float angle : angles) {
        std::fill(composite_.begin(), composite_.end(), sentinel);
        engine.draw(scale, angle);
        int outside_changed = 0, unwritten = 0;
        for (int y = 0; y < screen_height; ++y)
          for (int x = 0; x < screen_width; ++x) {
            const bool in_window = x >= window_left && x < window_left + window_columns;
            const std::uint8_t v = composite_[y * screen_width + x];
            if (!in_window && v != sentinel) ++outside_changed;
            if (in_window && v == sentinel) ++unwritten;
          }
        EXPECT_EQ(outside_changed, 0) << engine.name << " scale " << scale << " angle " << angle;
        EXPECT_EQ(unwritten, 0) << engine.name << " scale " << scale << " angle " << angle;
        if (engine.reference != RotateScale) {
          EXPECT_EQ(composite_[100 * screen_width + 160], centre_value)
              << engine.name << " scale " << scale << " angle " << angle;
        }
      }
}

}  // namespace
