// The lab's panels against the programs and the accuracy report: each panel's window is
// the frame pixtwirl draws with that engine at the same view and filter, its count of
// pixels off is the report's, and the difference picture marks exactly those pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/engines.h"
#include "frame/frame.h"
#include "image/load_test_image.h"
#include "lab/panels.h"
#include "ladder/texel_map.h"
#include "pixtwirl/pixtwirl.h"
#include "platform/vga.h"

namespace {

// Views the keys reach: the start-up view, Y, Z, H from the start, a coarse zoom out and
// in, through zero to a reversed picture, and a view past the 16.16 range.
const LabView views[] = {
    {1.05f, 0.012271847f, 0, 0, false}, {1.0f, 1.5707964f, 0, 0, false}, {0.5f, 1.5707964f, 0, 0, false},
    {1.05f, 0.79767f, 0, 0, false},     {3.05f, -2.4f, 0, 0, false},     {0.0f, 0.7f, 0, 0, false},
    {-0.95f, 4.1f, 0, 0, false},        {250.0f, 0.3f, 0, 0, false},
};

std::vector<std::uint8_t> panel_of(const Lab& lab, const std::vector<std::uint8_t>& screen, int i) {
  std::vector<std::uint8_t> out;
  for (int r = 0; r < window_rows; ++r) {
    const std::uint8_t* row =
        screen.data() + static_cast<std::size_t>(lab.panel_y(i) + r) * lab.width() + lab.panel_x(i);
    out.insert(out.end(), row, row + window_columns);
  }
  return out;
}

class LabPanels : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(LoadTestImage(TESTCARD_BMP), 1); }
  LabBuffers buffers;
};

TEST_F(LabPanels, EachTableEngineShowsPixtwirlsFrameAtEveryViewAndFilter) {
  Lab lab(built_in_engines());
  ASSERT_EQ(lab.panel_count(), engine_count + 1);
  std::vector<std::uint8_t> screen(static_cast<std::size_t>(lab.width()) * lab.height());
  for (const LabView& base : views)
    for (int smoothing = no_filter; smoothing < filter_count; ++smoothing) {
      LabView v = base;
      v.smoothing = smoothing;
      lab.frame(v, screen.data(), 255, 0);
      for (int e = 0; e < engine_count; ++e) {
        ASSERT_EQ(lab.panel(e).engine.name, engine_table[e].name);
        PixtwirlLoop loop{v.angle, 0.0f, v.scale, static_cast<std::int16_t>(e), static_cast<std::int16_t>(smoothing),
                          0};
        pixtwirl_pass(loop);
        std::vector<std::uint8_t> shown;
        for (int r = 0; r < window_rows; ++r)
          shown.insert(shown.end(), vga_memory() + r * screen_width + window_left,
                       vga_memory() + r * screen_width + window_left + window_columns);
        ASSERT_EQ(panel_of(lab, screen, e), shown)
            << engine_table[e].name << " at scale " << v.scale << ", angle " << v.angle << ", filter " << smoothing;
      }
    }
}

TEST_F(LabPanels, PixelsOffAreTheAccuracyReportsAndTheDifferencePictureMarksThem) {
  Lab lab(built_in_engines());
  std::vector<std::uint8_t> screen(static_cast<std::size_t>(lab.width()) * lab.height());
  for (LabView v : views) {
    v.differences = true;
    v.smoothing = filter_for_key('3');  // the count is of the engine's texels, whatever the filter
    lab.frame(v, screen.data(), lab_white, 0);
    const TexelMap exact = exact_texels(v.scale, v.angle);
    const TexelMap rounded = exact_texels(v.scale, v.angle, true);
    for (int i = 0; i < lab.panel_count(); ++i) {
      const LabPanel& p = lab.panel(i);
      // The report counts X against the rounded mapping, every other engine against the exact one.
      const bool rounds = p.engine.name == "PipelinedFloatingRotateScale";
      EXPECT_EQ(p.engine.rounded, rounds) << p.engine.name;
      const int expected =
          differing(texel_map(engine_window(p.engine.draw, v.scale, v.angle)), rounds ? rounded : exact);
      EXPECT_EQ(p.off, expected) << p.engine.name << " at scale " << v.scale << ", angle " << v.angle;
      int red = 0, rings = 0;
      for (std::uint8_t b : panel_of(lab, screen, i)) {
        // Lone pixels off are ringed in white.
        if (b == lab_white) {
          ++rings;
          continue;
        }
        ASSERT_GE(b, lab_dim_first);
        ASSERT_LT(b, lab_red_first + 8);
        red += b >= lab_red_first;
      }
      EXPECT_EQ(red, p.off) << p.engine.name;
      EXPECT_EQ(rings > 0, p.off > 0 && p.off <= 200) << p.engine.name << ", " << p.off << " px off";
    }
  }
}

TEST_F(LabPanels, TheCompactEngineIsTurnedItsOwnWay) {
  // At the quarter turn of key Y twirlite's engine, given the angle negated, shows the
  // picture as the others do: an exact quarter turn, pixel (j, i) takes texel (260 - i, j).
  Lab lab(built_in_engines());
  std::vector<std::uint8_t> screen(static_cast<std::size_t>(lab.width()) * lab.height());
  lab.frame({1.0f, 1.5707964f, 0, no_filter, false}, screen.data(), 255, 0);
  const int t = lab.panel_count() - 1;
  ASSERT_EQ(lab.panel(t).engine.key, "T");
  const std::vector<std::uint8_t> shown = panel_of(lab, screen, t);
  for (int i = 0; i < window_rows; ++i)
    for (int j = 1; j < window_columns; ++j)
      ASSERT_EQ(shown[i * window_columns + j], texture[j * screen_width + 260 - i]) << "pixel " << j << ", " << i;
}

TEST(LabScreen, PanelsDoNotOverlapAndFitTheScreen) {
  for (int n : {1, 3, 6, 7, 9, 12, 16, 18}) {
    std::vector<LabEngine> engines(static_cast<std::size_t>(n), built_in_engines().front());
    Lab lab(engines);
    // No more than three rows: the lab at natural size fits a screen 1000 pixels high.
    EXPECT_LE(lab.height(), 1000) << n << " panels";
    EXPECT_LE(lab.width(), vesa_max_width);
    EXPECT_LE(lab.height(), vesa_max_height);
    for (int i = 0; i < n; ++i) {
      EXPECT_LE(lab.panel_x(i) + window_columns, lab.width());
      EXPECT_LE(lab.panel_y(i) + window_rows, lab.height());
      for (int k = 0; k < i; ++k)
        EXPECT_TRUE(lab.panel_x(i) >= lab.panel_x(k) + window_columns ||
                    lab.panel_x(k) >= lab.panel_x(i) + window_columns ||
                    lab.panel_y(i) >= lab.panel_y(k) + window_rows || lab.panel_y(k) >= lab.panel_y(i) + window_rows)
            << n << " panels: " << i << " and " << k;
    }
  }
}

}  // namespace
