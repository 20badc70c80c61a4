// The frames-per-second overlay, checked pixel by pixel against a transcription of the
// label and the digits of its own, and for staying inside its two fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "screen/overlay.h"

namespace {

// "#" lit, "." unlit; the digits 0..9 side by side, one blank between them.
const char* const label_rows[8] = {
    ".######.######...####...", ".#......#.....#.#....#..", ".#......#.....#.#.......", ".#####..######...####...",
    ".#......#............#..", ".#......#............#..", ".#......#.......#....#..", ".#......#........####...",
};
const char* const digit_rows[8] = {
    "..#####. .....##. ...####. ..#####. ....##.. .####### ..#####. ..###### ..#####. ..#####.",
    ".#.....# ......#. ..#....# .#.....# ...#.#.. .#...... .#...... .#.....# .#.....# .#.....#",
    ".#.....# ......#. .......# .......# ..#..#.. .#...... .#...... ......#. .#.....# .#.....#",
    ".#.....# ......#. ....###. ...####. .######. .######. .######. .....#.. ..#####. ..######",
    ".#.....# ......#. ...#.... .......# .....#.. .......# .#.....# ....#... .#.....# .......#",
    ".#.....# ......#. ..#....# .#.....# .....#.. .#.....# .#.....# ....#... .#.....# ......#.",
    "..#####. .....### ..#####. ..#####. ....###. ..#####. ..#####. ....#... ..#####. ..####..",
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
};

// Filled in before each drawing, so that a byte left unwritten, or written where
// nothing belongs, shows.
constexpr std::uint8_t untouched = 0x5A;

int digit_pixel(int digit, int row, int column) { return digit_rows[row][digit * 9 + column] == '#' ? 255 : 0; }

// The number field as text would show it: digits from column 0, black after them.
int number_pixel(const std::string& text, int row, int column) {
  const std::size_t cell = static_cast<std::size_t>(column / 8);
  if (cell >= text.size()) return 0;
  return digit_pixel(text[cell] - '0', row, column % 8);
}

// setup_fps turns the font into pixels in place and so runs once per process; every test
// shares that run, and this is the frame it drew into.
const std::vector<std::uint8_t>& frame_after_setup() {
  static const std::vector<std::uint8_t> frame = [] {
    std::vector<std::uint8_t> f(frame_bytes, untouched);
    std::uint8_t* const saved = composite;
    composite = f.data();
    setup_fps();
    composite = saved;
    return f;
  }();
  return frame;
}

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_after_setup();
    saved_ = composite;
    frame_.assign(frame_bytes, untouched);
    composite = frame_.data();
  }
  void TearDown() override { composite = saved_; }

 private:
  std::uint8_t* saved_ = nullptr;
  std::vector<std::uint8_t> frame_;
};

TEST_F(OverlayTest, SetupDrawsTheLabelAndNothingElse) {
  const std::vector<std::uint8_t>& f = frame_after_setup();
  for (int row = 0; row < screen_height; ++row) {
    for (int column = 0; column < screen_width; ++column) {
      const bool label = row >= 8 && row < 16 && column < 24;
      const int expected = label ? (label_rows[row - 8][column] == '#' ? 255 : 0) : untouched;
      ASSERT_EQ(f[row * screen_width + column], expected) << "row " << row << ", column " << column;
    }
  }
}

// Each case is a run of counts drawn one after another, and what the field shows at the end.
TEST_F(OverlayTest, PrintFpsDrawsTheLastCount) {
  struct Case {
    std::vector<std::int32_t> counts;
    std::string shown;
  };
  const Case cases[] = {
      {{7}, "7"},
      {{123456}, "123456"},
      {{7890}, "7890"},
      {{123456, 42}, "42"},  // the shorter number wipes the longer one's last four cells
      {{999999}, "999999"},  // all six cells, nothing left to clear
      {{999999, 1}, "1"},
      {{0}, "0"},
      // Beyond six digits the count is pinned to the largest that fits...
      {{1000000}, "999999"},
      {{1234567}, "999999"},
      {{std::numeric_limits<std::int32_t>::max()}, "999999"},
      {{42, 1234567, 5}, "5"},
      // ...and a negative one, which the loop never passes, to 0.
      {{-1}, "0"},
      {{123, std::numeric_limits<std::int32_t>::min()}, "0"},
  };
  for (const Case& c : cases) {
    std::string calls;
    for (std::int32_t n : c.counts) {
      print_fps(n);
      calls += std::to_string(n) + " ";
    }
    int wrong = 0;
    for (int row = 0; row < screen_height && wrong < 5; ++row) {
      for (int column = 0; column < screen_width && wrong < 5; ++column) {
        const bool field = row < 8 && column < 48;
        const int expected = field ? number_pixel(c.shown, row, column) : untouched;
        const int got = composite[row * screen_width + column];
        if (got == expected) continue;
        ++wrong;
        ADD_FAILURE() << "after print_fps of " << calls << "row " << row << ", column " << column << " is " << got
                      << ", expected " << expected;
      }
    }
    // One black row always parts the number from the label below it.
    for (int column = 0; column < 48; ++column)
      EXPECT_EQ(composite[7 * screen_width + column], 0) << calls << "column " << column;
    std::fill(composite, composite + frame_bytes, untouched);
  }
}

}  // namespace
