// The lab's panels against the programs and the accuracy report: each panel's window is
// the frame pixtwirl draws with that engine at the same view and filter, its count of
// pixels off is the report's, and the difference picture marks exactly those pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/engines.h"
#include "frame/frame.h"
#include "image/load_test_image.h"
#include "lab/panels.h"
#include "ladder/texel_map.h"
#include "pixtwirl/pixtwirl.h"
#include "platform/vga.h"
#include "screen/text_font.h"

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

TEST_F(LabPanels, AZoomedPanelIsTheNaturalOneInSquares) {
  const Lab natural(built_in_engines());
  Lab zoomed(built_in_engines(), 1600, 1000);
  ASSERT_GE(zoomed.zoom(), 2);
  std::vector<std::uint8_t> small(static_cast<std::size_t>(natural.width()) * natural.height());
  std::vector<std::uint8_t> large(static_cast<std::size_t>(zoomed.width()) * zoomed.height());
  const int z = zoomed.zoom();
  for (bool differences : {false, true}) {
    const LabView v{1.05f, 0.79767f, 0, 0, differences};
    Lab(built_in_engines()).frame(v, small.data(), lab_white, 0);
    zoomed.frame(v, large.data(), lab_white, 0);
    for (int i = 0; i < zoomed.panel_count(); ++i)
      for (int r = 0; r < window_rows * z; ++r)
        for (int c = 0; c < window_columns * z; ++c)
          ASSERT_EQ(large[static_cast<std::size_t>(zoomed.panel_y(i) + r) * zoomed.width() + zoomed.panel_x(i) + c],
                    small[static_cast<std::size_t>(natural.panel_y(i) + r / z) * natural.width() + natural.panel_x(i) +
                          c / z])
              << "panel " << i << ", pixel " << c << ", " << r << (differences ? ", differences" : "");
  }
}

// The lit pixels text has where nothing cuts it off.
long lit_pixels(const std::vector<std::string>& lines) {
  long lit = 0;
  for (const std::string& words : lines) {
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(text_width(words.c_str())) * text_cell_height, 0);
    draw_text(canvas.data(), text_width(words.c_str()), text_cell_height, 0, 0, words.c_str(), 1);
    for (std::uint8_t b : canvas) lit += b;
  }
  return lit;
}

TEST(LabScreen, PanelsFitTheRoomWithoutOverlapAndTheKeysLineIsWhole) {
  struct Room {
    int width, height;
  };
  // No room given: natural size, as a terminal or a page shows it.
  const Room rooms[] = {{0, 0}, {1024, 768}, {1600, 1000}, {1920, 1200}, {3840, 2160}};
  const std::string keys =
      "arrows turn  - = [ ] zoom  H S Y Z views  R start  1-4 filter  D differences  space pause  . step  Esc end";
  for (const Room room : rooms)
    for (int n : {1, 3, 6, 7, 9, 12, 16, 18}) {
      std::vector<LabEngine> engines(static_cast<std::size_t>(n), built_in_engines().front());
      const Lab lab(engines, room.width, room.height);
      const std::string where = std::to_string(n) + " panels in " + std::to_string(room.width) + "x" +
                                std::to_string(room.height) + " at " + std::to_string(lab.zoom()) + "x";
      // No more than three rows: the lab at natural size fits a screen 1000 pixels high.
      EXPECT_TRUE(room.width > 0 || lab.zoom() == 1) << where;
      EXPECT_LE(lab.height(), room.width == 0 || lab.zoom() == 1 ? 1000 : room.height) << where;
      EXPECT_TRUE(lab.zoom() == 1 || lab.width() <= room.width) << where;
      EXPECT_LE(lab.width(), vesa_max_width);
      EXPECT_LE(lab.height(), vesa_max_height);
      const int side_w = window_columns * lab.zoom(), side_h = window_rows * lab.zoom();
      for (int i = 0; i < n; ++i) {
        EXPECT_LE(lab.panel_x(i) + side_w, lab.width()) << where;
        EXPECT_LE(lab.panel_y(i) + side_h, lab.height()) << where;
        for (int k = 0; k < i; ++k)
          EXPECT_TRUE(lab.panel_x(i) >= lab.panel_x(k) + side_w || lab.panel_x(k) >= lab.panel_x(i) + side_w ||
                      lab.panel_y(i) >= lab.panel_y(k) + side_h || lab.panel_y(k) >= lab.panel_y(i) + side_h)
              << where << ": " << i << " and " << k;
      }
      // Every lit pixel of the keys' line reaches the screen, on as many lines as it takes.
      LabBuffers buffers;
      std::vector<std::uint8_t> screen(static_cast<std::size_t>(lab.width()) * lab.height(), 0);
      Lab drawn(engines, room.width, room.height);
      drawn.frame({1.05f, 0.5f, 0, 0, false}, screen.data(), 255, 0);
      const int below = lab.panel_y(n - 1) + side_h + 4 + 5 * (text_cell_height + 1);
      long lit = 0;
      for (std::size_t k = static_cast<std::size_t>(below) * lab.width(); k < screen.size(); ++k)
        lit += screen[k] == 255;
      EXPECT_EQ(lit, lit_pixels({keys})) << where;
    }
  // Six panels on a 1600x1000 desktop: twice their natural size.
  EXPECT_GE(Lab(std::vector<LabEngine>(6, built_in_engines().front()), 1600, 1000).zoom(), 2);
}

}  // namespace
