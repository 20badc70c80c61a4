// The terminal renderer read back by a small terminal: what it sends must leave
// the screen showing the frame through the DAC, whatever was drawn before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/native/term_render.h"
#include "platform/vga.h"

namespace {

using host::TermRenderer;

// Interprets the bytes TermRenderer sends as a terminal would, into cells that each hold two
// pixels, one above the other, and compares those cells with the picture. The expected colours
// come from the frame and DAC through colour(), or from the screen a fresh renderer leaves. A
// renderer remembers what it sent, so a Screen that follows one over several frames must be fed
// each update in order. Feeding stops at the first error, which makes the cells worth reading only
// while error is empty.
constexpr std::int64_t untouched = -2;  // a cell the renderer never wrote

// Just the part of a terminal the renderer may use: absolute and forward cursor
// moves, 24-bit and reset SGR, clear, save/restore, three glyphs, and the wrap
// that follows a glyph in the last column.
struct Screen {
  // Colours are 0xRRGGBB; the negative values for default and untouched lie outside that range, so
  // neither can pass for black.
  struct Cell {
    std::int64_t top = untouched, bottom = untouched;
  };
  int cols, rows;
  std::vector<Cell> cells;
  int row = 0, col = 0;
  // Set after a glyph in the last column: the cursor stays there, and only another glyph moves it
  // to the next row. A cursor move or a restore cancels it.
  bool wrap_pending = false;
  std::int64_t fg = -1, bg = -1;  // -1: the terminal's default
  int saved_row = 0, saved_col = 0;
  std::int64_t saved_fg = -1, saved_bg = -1;
  std::string error;

  Screen(int c, int r) : cols(c), rows(r), cells(static_cast<std::size_t>(c) * r) {}

  // Does no bounds check. A cursor sent off the screen sets error, and feed stops before a glyph
  // could be stored there.
  Cell& at(int r, int c) { return cells[static_cast<std::size_t>(r) * cols + c]; }

  // The pending wrap is carried out before the glyph is stored. The bottom right cell can thus be
  // filled without an error; only one more glyph after it would scroll.
  void put(std::int64_t top, std::int64_t bottom) {
    if (wrap_pending) {
      wrap_pending = false;
      col = 0;
      if (++row == rows) {
        error = "wrote past the last cell: the screen would scroll";
        row = rows - 1;
      }
    }
    at(row, col) = {top, bottom};
    if (col + 1 == cols) wrap_pending = true;
    else ++col;
  }

  void sgr(const std::vector<int>& p) {
    // A bare ESC[m is a full reset, the same as ESC[0m.
    if (p.empty()) {
      fg = bg = -1;
      return;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p[i] == 0) fg = bg = -1;
      else if ((p[i] == 38 || p[i] == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        // The guard above ensures that all three components are present: 38;2;255;128;0 makes the
        // foreground 0xFF8000.
        const std::int64_t rgb = (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4];
        (p[i] == 38 ? fg : bg) = rgb;
        // Together with the loop's own step this passes the five parameters of a colour, so
        // foreground and background may share one sequence.
        i += 4;
      } else {
        error = "unexpected SGR parameter " + std::to_string(p[i]);
      }
    }
  }

  // Keeps no partial sequence between calls, so each text must hold whole ones. Each branch
  // advances i itself; those that reject input end the loop through error or return.
  void feed(const std::string& text) {
    for (std::size_t i = 0; i < text.size() && error.empty();) {
      const unsigned char b = static_cast<unsigned char>(text[i]);
      if (b == 0x1b && i + 1 < text.size() && text[i + 1] == '7') {
        saved_row = row, saved_col = col, saved_fg = fg, saved_bg = bg;
        i += 2;
      } else if (b == 0x1b && i + 1 < text.size() && text[i + 1] == '8') {
        row = saved_row, col = saved_col, fg = saved_fg, bg = saved_bg;
        wrap_pending = false;
        i += 2;
      } else if (b == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
        i += 2;
        std::vector<int> params;
        bool any = false;
        int n = 0;
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ';')) {
          if (text[i] == ';') {
            params.push_back(n);
            n = 0;
          } else {
            n = n * 10 + (text[i] - '0');
          }
          any = true;
          ++i;
        }
        // The last parameter has no semicolon after it. For "3;5H" the 3 is stored at the
        // semicolon and the 5 here; a bare "H" stores nothing.
        if (any) params.push_back(n);
        if (i >= text.size()) {
          error = "sequence cut short";
          return;
        }
        const char final_byte = text[i++];
        const int first = params.empty() ? 0 : params[0];
        if (final_byte == 'H') {
          // Positions count from 1, and a missing or zero one means 1: "3;5H" gives row 2, column
          // 4.
          row = (params.size() > 0 && params[0] ? params[0] : 1) - 1;
          col = (params.size() > 1 && params[1] ? params[1] : 1) - 1;
          if (row >= rows || col >= cols) error = "cursor moved off the screen";
          wrap_pending = false;
        } else if (final_byte == 'C') {
          col = std::min(cols - 1, col + std::max(1, first));
          wrap_pending = false;
        } else if (final_byte == 'm') {
          sgr(params);
        } else if (final_byte == 'J' && first == 2) {
          // Clearing writes the text rows too, so a renderer that cleared the screen would fail
          // the tests that expect those rows untouched.
          for (Cell& c : cells) c = {bg, bg};
        } else {
          error = std::string("unexpected sequence ending in ") + final_byte;
        }
      } else if (text.compare(i, 3, "\xE2\x96\x80") == 0) {
        // The upper half block shows the foreground above and the background below; the lower half
        // block, next, is the reverse.
        put(fg, bg);
        i += 3;
      } else if (text.compare(i, 3, "\xE2\x96\x84") == 0) {
        put(bg, fg);
        i += 3;
      } else if (b == ' ') {
        put(bg, bg);
        ++i;
      } else {
        error = "unexpected byte " + std::to_string(b);
      }
    }
  }
};

// A 320 by 200 frame of DAC indices and a DAC of 6-bit components, all zero at first.
struct Picture {
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(64000);
  std::uint8_t dac[256][3] = {};
};

// Every index a colour of its own, so a cell names the pixel it shows.
Picture numbered(std::uint32_t seed) {
  Picture p;
  std::mt19937 rng(seed);
  for (auto& v : p.frame) v = static_cast<std::uint8_t>(rng());
  for (int n = 0; n < 256; ++n) {
    // Red holds the low six bits of n and green the high six, so together they identify it: 8 and
    // 200 share red 8, but have green 2 and 50.
    p.dac[n][0] = static_cast<std::uint8_t>(n & 63);
    p.dac[n][1] = static_cast<std::uint8_t>(n >> 2);
    p.dac[n][2] = static_cast<std::uint8_t>(63 - (n & 63));
  }
  return p;
}

// Packs the components as Screen::sgr does, so the two can be compared directly.
std::int64_t colour(const Picture& p, int x, int y) {
  const std::uint8_t* c = p.dac[p.frame[y * 320 + x]];
  return (dac_to_8bit(c[0]) << 16) | (dac_to_8bit(c[1]) << 8) | dac_to_8bit(c[2]);
}

std::string render(TermRenderer& r, const Picture& p, int cols, int rows) {
  std::string out;
  r.render(p.frame.data(), p.dac, cols, rows, out);
  return out;
}

// The screen a fresh renderer leaves for this picture and size.
Screen drawn_fresh(const Picture& p, int cols, int rows) {
  TermRenderer r;
  Screen s(cols, rows);
  s.feed(render(r, p, cols, rows));
  return s;
}

// Compares what is shown, not cursor or current colours. Both screens must be of the same size.
bool same_cells(const Screen& a, const Screen& b) {
  for (std::size_t i = 0; i < a.cells.size(); ++i)
    if (a.cells[i].top != b.cells[i].top || a.cells[i].bottom != b.cells[i].bottom) return false;
  return true;
}

TEST(TermRender, OneCellIsTwoPixelsWhereTheTerminalFitsTheFrameExactly) {
  // 320 columns and 100 rows under the two text rows: the picture at its own size.
  const Picture p = numbered(1);
  Screen s = drawn_fresh(p, 320, 102);
  ASSERT_EQ(s.error, "");
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 320; ++c) {
      EXPECT_EQ(s.at(r, c).top, untouched) << "text row " << r << " is left to console text";
      EXPECT_EQ(s.at(r, c).bottom, untouched);
    }
  // Mismatches are counted, so a broken renderer gives one failure and not thousands.
  int wrong = 0;
  for (int y = 0; y < 200; y += 2)
    for (int x = 0; x < 320; ++x) {
      const Screen::Cell& cell = s.at(2 + y / 2, x);
      if (cell.top != colour(p, x, y) || cell.bottom != colour(p, x, y + 1)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(TermRender, PictureIsFittedWithSquarePixelsAndCentred) {
  Picture white;
  // The whole frame is index 0, so the picture is solid white and stands out from the black
  // border.
  for (auto& c : white.dac[0]) c = 63;
  struct Case {
    int cols, rows;
  } cases[] = {{80, 24}, {100, 40}, {200, 30}, {33, 90}, {1, 3}, {641, 203}, {7, 2}, {2000, 1000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.cols) + "x" + std::to_string(k.rows));
    Screen s = drawn_fresh(white, k.cols, k.rows);
    ASSERT_EQ(s.error, "");
    // With two rows or fewer there is no room for text rows, and the picture takes them all.
    const int text_rows = k.rows > 2 ? 2 : 0;
    // The white pixels' bounding box, in pixels of the area below the text rows.
    int left = k.cols, right = -1, top = 2 * k.rows, bottom = -1;
    for (int r = 0; r < k.rows; ++r)
      for (int c = 0; c < k.cols; ++c) {
        const Screen::Cell& cell = s.at(r, c);
        if (r < text_rows) {
          EXPECT_EQ(cell.top, untouched);
          continue;
        }
        for (int half = 0; half < 2; ++half) {
          const std::int64_t v = half ? cell.bottom : cell.top;
          // Also proves that the border is painted: a cell left untouched or in the default colour
          // is neither white nor black.
          ASSERT_TRUE(v == 0xFFFFFF || v == 0) << "cell " << r << "," << c;
          if (v == 0) continue;
          const int y = 2 * (r - text_rows) + half;
          left = std::min(left, c), right = std::max(right, c);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
      }
    const int area_w = k.cols, area_h = 2 * (k.rows - text_rows);
    const int w = right - left + 1, h = bottom - top + 1;
    // With no white found, the box keeps its inverted start values and the width comes out
    // negative.
    ASSERT_GT(w, 0);
    EXPECT_TRUE(w == area_w || h == area_h) << "the picture touches two sides";
    // At 80x24 the area is 80 by 44 pixels and the exact width 70.4; a width of 70 gives |14000 -
    // 14080| = 80, within the limit.
    EXPECT_LE(std::abs(w * 200 - h * 320), 320) << w << "x" << h << " keeps 8:5 within a pixel";
    // An odd number of spare columns cannot be split evenly, hence the one allowed.
    EXPECT_LE(std::abs(left - (area_w - 1 - right)), 1) << "centred across";
    EXPECT_LE(std::abs(top - (area_h - 1 - bottom)), 1) << "centred down";
  }
}

TEST(TermRender, DownscaleSamplesTheNearestPixel) {
  // Half size: 160 columns by 50 rows of picture show every other pixel.
  const Picture p = numbered(2);
  Screen s = drawn_fresh(p, 160, 52);
  ASSERT_EQ(s.error, "");
  int wrong = 0;
  for (int r = 0; r < 50; ++r)
    for (int c = 0; c < 160; ++c)
      if (s.at(2 + r, c).top != colour(p, 2 * c + 1, 4 * r + 1) ||
          s.at(2 + r, c).bottom != colour(p, 2 * c + 1, 4 * r + 3))
        ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST(TermRender, LaterFramesSendOnlyChangedCellsAndLeaveTheSameScreen) {
  const int cols = 97, rows = 41;
  TermRenderer r;
  Screen live(cols, rows);
  Picture p = numbered(3);
  const std::string first = render(r, p, cols, rows);
  live.feed(first);
  EXPECT_EQ(render(r, p, cols, rows), "") << "an unchanged frame sends nothing";

  std::mt19937 rng(4);
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE(step);
    // A few pixels, a block, or a colour of the DAC: each shows up only where it lands.
    const int kind = step % 3;
    if (kind == 0) {
      for (int k = 0; k < 5; ++k) p.frame[rng() % 64000] = static_cast<std::uint8_t>(rng());
    } else if (kind == 1) {
      const int x0 = static_cast<int>(rng() % 300), y0 = static_cast<int>(rng() % 180);
      const std::uint8_t v = static_cast<std::uint8_t>(rng());
      for (int y = y0; y < y0 + 20; ++y) std::memset(&p.frame[y * 320 + x0], v, 20);
    } else {
      p.dac[rng() % 256][rng() % 3] = static_cast<std::uint8_t>(rng() % 64);
    }
    const std::string update = render(r, p, cols, rows);
    live.row = 0, live.col = 5;  // console text left the cursor somewhere
    live.feed(update);
    ASSERT_EQ(live.error, "");
    // The update must put cursor and colours back, or console text would go on in the wrong place
    // or colour.
    EXPECT_EQ(live.row, 0);
    EXPECT_EQ(live.col, 5);
    EXPECT_EQ(live.fg, -1);
    EXPECT_EQ(live.bg, -1);
    EXPECT_LT(update.size(), first.size() / 3);
    // A changed cell that the update missed still shows its old colour here and differs from the
    // full drawing.
    ASSERT_TRUE(same_cells(live, drawn_fresh(p, cols, rows)));
  }
}

TEST(TermRender, NewSizeOrForgetRedrawsAllButTheText) {
  Picture p = numbered(5);
  const Screen fresh = drawn_fresh(p, 120, 35);
  constexpr std::int64_t stale = 0x123456;
  TermRenderer r;
  // The output is dropped: this only leaves the renderer remembering another size.
  render(r, p, 80, 24);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "forget" : "new size");
    // Size and picture are those of the pass before, which would send nothing; forget() must bring
    // the full drawing back.
    if (pass) r.forget();
    // What the terminal held before: the picture's cells must all go, the
    // console text's rows must stay.
    Screen s(120, 35);
    for (auto& c : s.cells) c = {stale, stale};
    s.feed(render(r, p, 120, 35));
    ASSERT_EQ(s.error, "");
    for (int row = 0; row < 35; ++row)
      for (int col = 0; col < 120; ++col) {
        const Screen::Cell& got = s.at(row, col);
        const Screen::Cell& want = row < 2 ? Screen::Cell{stale, stale} : fresh.cells[row * 120 + col];
        ASSERT_TRUE(got.top == want.top && got.bottom == want.bottom) << row << "," << col;
      }
  }
}

}  // namespace
