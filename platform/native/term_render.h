// The frame buffer as terminal cells: each cell an upper half block whose
// foreground is one pixel and background the pixel below it, in 24-bit colour.
// Pure: frame, DAC and terminal size in, the text that updates the terminal out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Where the picture lands on a terminal of cols x rows cells. The top rows are
// left to console text; below them the 320x200 picture is fitted with square
// pixels (a cell is one pixel wide and two tall), centred, black around it.
// Picture offsets and sizes are in pixels of the area below the text rows.
struct TermLayout {
  int cols = 0, rows = 0;
  int text_rows = 0;
  int left = 0, top = 0, width = 0, height = 0;
};
TermLayout term_layout(int cols, int rows, int frame_w = 320, int frame_h = 200);

class TermRenderer {
 public:
  // Appends to out what brings the terminal from the cells drawn last to this
  // frame: cursor moves and colours for the cells that differ only, or every cell
  // below the text rows after a change of size or forget(). Nothing when no cell
  // differs. The text rows are never written, and the text's cursor and
  // attributes are saved before and restored after, so console text written
  // between two redraws stays and carries on where it was.
  void render(const std::uint8_t* frame, const std::uint8_t (*dac)[3], int cols, int rows, std::string& out);
  // The terminal's contents are unknown (just cleared, or taken over): draw all.
  void forget();
  // The frame's size in pixels: 320x200 unless a linear mode is set (vga.h).
  void frame_size(int width, int height);

 private:
  TermLayout layout_;
  int frame_w_ = 320, frame_h_ = 200;
  bool drawn_ = false;
  std::vector<std::uint64_t> cells_;  // per cell below the text rows: top << 32 | bottom
};

}  // namespace host
