/*
 * Turns a palette-indexed frame into the escape text that brings a terminal up to date. render
 * fits the picture with term_layout, samples one frame pixel for each half cell and compares the
 * colour pair with the table kept from the previous call, so only cells that differ reach
 * CellWriter. The table is updated as the text is made, not when it is sent: if that text is lost,
 * forget() has to come before the next render, or the stale cells stay on the screen.
 */
#include "platform/native/term_render.h"

#include <algorithm>
#include <charconv>

#include "platform/pc_types.h"

namespace host {
namespace {

// Larger than any real terminal; bounds the cell table whatever the size ioctl says.
constexpr int max_cols = 2000, max_rows = 1000;
// A real key holds a 24-bit colour in each half, so all ones matches none and the cell is drawn.
constexpr std::uint64_t never_drawn = ~std::uint64_t{0};

const char upper_half[] = "\xE2\x96\x80";  // U+2580
const char lower_half[] = "\xE2\x96\x84";  // U+2584

void append_number(std::string& out, int n) {
  // The longest int, -2147483648, takes 11 characters; to_chars writes no terminator, hence the
  // append up to end.
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void append_rgb(std::string& out, std::uint32_t rgb) {
  append_number(out, static_cast<int>(rgb >> 16));
  out += ';';
  append_number(out, static_cast<int>((rgb >> 8) & 0xFF));
  out += ';';
  append_number(out, static_cast<int>(rgb & 0xFF));
}

// Writes cells in order, remembering where the cursor is and which colours are set
// so that runs of neighbours cost a glyph each.
class CellWriter {
 public:
  explicit CellWriter(std::string& out) : out_(out) {}

  void cell(int row, int col, std::uint32_t top, std::uint32_t bottom) {
    move(row, col);
    const char* glyph;
    // A cell of one colour is a space, which needs only the background. A cell that swaps the
    // colours already set takes the lower half block instead: after red over blue, blue over red
    // costs no colour change.
    if (top == bottom) {
      colours(-1, top);
      glyph = " ";
    } else if (fg_ == bottom && bg_ == top) {
      glyph = lower_half;
    } else {
      colours(top, bottom);
      glyph = upper_half;
    }
    out_ += glyph;
    // Past the last column the terminal waits to wrap; the next cell is on
    // another row then, reached by an absolute move, so the wrap never happens.
    ++col_;
  }

 private:
  void move(int row, int col) {
    if (row == row_ && col == col_) return;
    out_ += "\x1b[";
    // Within a row a relative move is shorter: from column 5 to 9 it is ESC [ 4 C, and for a step
    // of one the number is left out, as 1 is the default. Absolute moves count from 1.
    if (row == row_ && col_ >= 0 && col > col_) {
      if (col - col_ > 1) append_number(out_, col - col_);
      out_ += 'C';
    } else {
      append_number(out_, row + 1);
      out_ += ';';
      append_number(out_, col + 1);
      out_ += 'H';
    }
    row_ = row;
    col_ = col;
  }

  // A negative foreground means any will do.
  void colours(std::int64_t fg, std::int64_t bg) {
    const bool set_fg = fg >= 0 && fg != fg_, set_bg = bg != bg_;
    if (!set_fg && !set_bg) return;
    out_ += "\x1b[";
    if (set_fg) {
      out_ += "38;2;";
      append_rgb(out_, static_cast<std::uint32_t>(fg));
      fg_ = fg;
    }
    if (set_bg) {
      out_ += set_fg ? ";48;2;" : "48;2;";
      append_rgb(out_, static_cast<std::uint32_t>(bg));
      bg_ = bg;
    }
    out_ += 'm';
  }

  std::string& out_;
  int row_ = -1, col_ = -1;
  // Signed and wider than a colour, so -1 equals none: the first cell sets what it needs.
  std::int64_t fg_ = -1, bg_ = -1;
};

}  // namespace

TermLayout term_layout(int cols, int rows, int frame_w, int frame_h) {
  TermLayout l;
  l.cols = std::clamp(cols, 0, max_cols);
  l.rows = std::clamp(rows, 0, max_rows);
  l.text_rows = l.rows > 2 ? 2 : 0;
  const int area_w = l.cols, area_h = 2 * (l.rows - l.text_rows);
  if (area_w == 0 || area_h == 0) return l;
  // Compares the two aspect ratios by cross-multiplying, without fractions. At 80x25 the area is
  // 80x46 pixels; 80 * 200 exceeds 46 * 320, so height limits: 46 high, 73 wide, 3 from the left.
  if (area_w * frame_h <= area_h * frame_w) {
    l.width = area_w;
    l.height = std::max(1, area_w * frame_h / frame_w);
  } else {
    l.height = area_h;
    l.width = std::max(1, area_h * frame_w / frame_h);
  }
  l.left = (area_w - l.width) / 2;
  l.top = (area_h - l.height) / 2;
  return l;
}

void TermRenderer::forget() { drawn_ = false; }

void TermRenderer::frame_size(int width, int height) {
  if (width == frame_w_ && height == frame_h_) return;
  frame_w_ = width;
  frame_h_ = height;
  drawn_ = false;
}

void TermRenderer::render(const std::uint8_t* frame, const std::uint8_t (*dac)[3], int cols, int rows,
                          std::string& out) {
  const TermLayout l = term_layout(cols, rows, frame_w_, frame_h_);
  const int frame_w = frame_w_, frame_h = frame_h_;
  const int cell_rows = l.rows - l.text_rows;
  // Columns and rows are enough to compare: the rest of the layout follows from them and the frame
  // size, whose change clears drawn_.
  const bool whole = !drawn_ || l.cols != layout_.cols || l.rows != layout_.rows;
  if (whole) {
    layout_ = l;
    cells_.assign(static_cast<std::size_t>(l.cols) * cell_rows, never_drawn);
    drawn_ = true;
  }

  std::uint32_t rgb[256];
  for (int n = 0; n < 256; ++n)
    rgb[n] = (std::uint32_t{dac_to_8bit(dac[n][0])} << 16) | (std::uint32_t{dac_to_8bit(dac[n][1])} << 8) |
             dac_to_8bit(dac[n][2]);

  // Nearest pixel, sampled at the centre of each terminal pixel; -1 off the picture.
  std::vector<int> source_x(static_cast<std::size_t>(l.cols), -1);
  std::vector<int> source_row(static_cast<std::size_t>(2 * cell_rows), -1);
  // With 320 pixels on 80 columns, x = 0 takes pixel 2 and x = 79 pixel 318; the result stays
  // below frame_w. The row table below holds offsets into the frame, already multiplied by its
  // width.
  for (int x = 0; x < l.width; ++x) source_x[l.left + x] = (2 * x + 1) * frame_w / (2 * l.width);
  for (int y = 0; y < l.height; ++y) source_row[l.top + y] = (2 * y + 1) * frame_h / (2 * l.height) * frame_w;

  const std::size_t start = out.size();
  out +=
      "\x1b"
      "7";
  // Marks the end of the cursor save. If no cell adds to it, the save is taken off again and the
  // caller's earlier text in out is left as it was.
  const std::size_t empty = out.size();
  CellWriter writer(out);
  for (int r = 0; r < cell_rows; ++r) {
    const int upper = source_row[2 * r], lower = source_row[2 * r + 1];
    std::uint64_t* drawn = cells_.data() + static_cast<std::size_t>(r) * l.cols;
    for (int c = 0; c < l.cols; ++c) {
      const int sx = source_x[c];
      const std::uint32_t top = sx >= 0 && upper >= 0 ? rgb[frame[upper + sx]] : 0;
      const std::uint32_t bottom = sx >= 0 && lower >= 0 ? rgb[frame[lower + sx]] : 0;
      const std::uint64_t key = (std::uint64_t{top} << 32) | bottom;
      if (drawn[c] == key) continue;
      drawn[c] = key;
      writer.cell(l.text_rows + r, c, top, bottom);
    }
  }
  if (out.size() == empty) {
    out.resize(start);
    return;
  }
  out +=
      "\x1b[0m\x1b"
      "8";
}

}  // namespace host
