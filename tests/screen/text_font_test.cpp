// The small font: what a line of text lights, where it is cut at the screen's edges,
// and the characters it does not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "screen/text_font.h"

namespace {

// A 40x20 screen inside guard bytes that no draw may touch.
struct Screen {
  static constexpr int w = 40, h = 20, guard = 64;
  // 800 pixels and two guards of 64 make 928 bytes. A guard is longer than a 40-byte row, so a
  // draw running one row over the top or bottom is caught.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(w * h + 2 * guard, 0);
  std::uint8_t* pixels() { return bytes.data() + guard; }
  // Counts colour 7 only, so a test using this must draw in 7.
  int lit() { return static_cast<int>(std::count(bytes.begin() + guard, bytes.end() - guard, 7)); }
  bool guards_clean() {
    return std::all_of(bytes.begin(), bytes.begin() + guard, [](auto b) { return b == 0; }) &&
           std::all_of(bytes.end() - guard, bytes.end(), [](auto b) { return b == 0; });
  }
};

TEST(TextFont, LightsTheGlyphsPixelsInItsColourAndLeavesTheRest) {
  Screen s;
  // A background of 3 rather than 0 shows up a draw that paints the unlit pixels of a cell black.
  std::fill(s.bytes.begin() + Screen::guard, s.bytes.end() - Screen::guard, 3);
  EXPECT_EQ(draw_text(s.pixels(), Screen::w, Screen::h, 2, 1, "I", 7), 2 + text_cell_width);
  // " ### ", then "  #  " five times, then " ### ".
  EXPECT_EQ(s.lit(), 11);
  // Drawn at (2, 1), the glyph's top row starts with a blank, so column 2 keeps the background and
  // column 3 is lit.
  EXPECT_EQ(s.pixels()[1 * Screen::w + 3], 7);
  EXPECT_EQ(s.pixels()[1 * Screen::w + 2], 3);
  EXPECT_EQ(s.pixels()[4 * Screen::w + 4], 7);
}

TEST(TextFont, IsCutAtEveryEdge) {
  struct Case {
    int x, y;
    bool some_lit;
  };
  // The first four starts straddle the left, right, top and bottom edges in turn; the last four
  // lie wholly outside in the same order.
  for (const Case c : {Case{-3, 0, true}, Case{36, 0, true}, Case{0, -4, true}, Case{0, 16, true}, Case{-30, 0, false},
                       Case{40, 0, false}, Case{0, 20, false}, Case{0, -8, false}}) {
    Screen s;
    draw_text(s.pixels(), Screen::w, Screen::h, c.x, c.y, "MMMMM", 7);
    EXPECT_TRUE(s.guards_clean()) << c.x << ", " << c.y;
    EXPECT_EQ(s.lit() > 0, c.some_lit) << c.x << ", " << c.y;
  }
}

TEST(TextFont, MicroAndDegreeSignsAndAnythingElseAsOneCellEach) {
  // Eight characters in ten bytes of UTF-8, as the micro and degree signs take two each: width
  // goes by character, not by byte.
  EXPECT_EQ(text_width("12 \u00b5s 5\u00b0"), 8 * text_cell_width);
  Screen unknown, question;
  // Two characters in five bytes must look like exactly two question marks.
  draw_text(unknown.pixels(), Screen::w, Screen::h, 0, 0, "\u00e9\u20ac", 7);
  draw_text(question.pixels(), Screen::w, Screen::h, 0, 0, "??", 7);
  EXPECT_EQ(unknown.bytes, question.bytes);
  Screen micro, u;
  draw_text(micro.pixels(), Screen::w, Screen::h, 0, 0, "\u00b5", 7);
  draw_text(u.pixels(), Screen::w, Screen::h, 0, 0, "u", 7);
  EXPECT_NE(micro.bytes, u.bytes);
}

}  // namespace
