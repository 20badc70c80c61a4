// The frame as real pixels in a terminal that draws them: the terminal's graphics
// protocol of images sent whole (an indexed PNG under one image id), or sixel with
// the DAC's 256 entries as the colour registers. Pure, as term_render is: frame,
// DAC and the terminal's size in, the bytes that draw it out; and the reading of
// what a terminal answers when asked which of the two it speaks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// How the terminal display draws: TWIRL_TERM, or what the terminal answered.
enum class TermWay { blocks, kitty, sixel };
const char* term_way_name(TermWay way);

// The query sent at start-up: the graphics protocol's own (answered only where it
// is spoken), the window's size in pixels and a cell's, sixel's modes and number of
// colour registers, then the primary device attributes, which every terminal
// answers, last: its answer ends the wait.
extern const char term_query[];

// What the answers said, read from the bytes the terminal sent back.
struct TermAnswers {
  bool kitty = false;          // the graphics query came back OK
  bool sixel = false;          // the device attributes list 4
  int colour_registers = 0;    // sixel's, where told: fewer than 256 is no sixel
  bool finished = false;       // the device attributes came: nothing more is coming
  int px_w = 0, px_h = 0;      // the text area in pixels (ESC [ 4 ; h ; w t)
  int cell_w = 0, cell_h = 0;  // one cell (ESC [ 6 ; h ; w t)
  // Sixel's modes as found, to be given back: 1 set, 2 reset, 0 not told.
  int sixel_scrolling_mode = 0;    // 80: set, every image at the top left
  int private_registers_mode = 0;  // 1070: set, each image has registers of its own
};
// Takes the answers out of bytes and appends what is left (keys typed meanwhile)
// to typed. Answers cut off at the end of bytes are left in bytes for the next
// call with more appended.
void read_term_answers(std::vector<std::uint8_t>& bytes, TermAnswers& answers, std::vector<std::uint8_t>& typed);
TermWay term_way_for(const TermAnswers& answers);

// Where the picture goes on a terminal of cols x rows cells and px_w x px_h pixels:
// below the two rows left to console text and above the last (so no image ever
// scrolls the screen), every frame pixel a square of scale x scale terminal pixels,
// the whole number that fits the window's 4:3 frame (320x200 is shown in 320x240,
// black bands above and below; another size in a frame of its own size), centred.
// scale is 0 where not even one pixel a pixel fits.
struct PixelLayout {
  int cols = 0, rows = 0, px_w = 0, px_h = 0;
  int cell_w = 0, cell_h = 0;
  int text_rows = 0;
  int scale = 0;
  int left = 0, top = 0;  // the picture's top left corner, in pixels of the whole text area
  bool operator==(const PixelLayout& o) const {
    return cols == o.cols && rows == o.rows && px_w == o.px_w && px_h == o.px_h && scale == o.scale && left == o.left &&
           top == o.top;
  }
};
PixelLayout pixel_layout(int cols, int rows, int px_w, int px_h, int frame_w, int frame_h);

// One frame, appended to out. The cursor is saved before and restored after, so
// console text goes on where it was.
// The graphics protocol: the frame scaled, as an 8-bit PNG with the DAC as its
// palette, replacing image `image_id`'s one placement.
void kitty_frame(const std::uint8_t* frame, const std::uint8_t (*dac)[3], int frame_w, int frame_h,
                 const PixelLayout& layout, std::string& out);
// Deletes the image and its data.
extern const char kitty_delete[];
// Sixel, drawn from the top left of the screen with the pixels around the picture
// left as they were; the colour registers are defined first when palette is set.
void sixel_frame(const std::uint8_t* frame, const std::uint8_t (*dac)[3], int frame_w, int frame_h,
                 const PixelLayout& layout, bool palette, std::string& out);
// The DAC's 6 bits as sixel's per cent.
int sixel_percent(std::uint8_t dac_value);

// The terminal display's start-up (display_term.cpp). TWIRL_TERM checked: a bad
// value ends the process as a bad setting.
void read_term_setting();
// Where the terminal display is to draw, standard input raw and in the foreground:
// TWIRL_TERM, or else the terminal asked, waiting a bounded time for its answers
// (inside a multiplexer, not asked, and that said). Pixels forced by TWIRL_TERM
// still ask for the sizes and modes. Keys typed meanwhile go to typed.
void term_display_choose(std::vector<std::uint8_t>& typed);

}  // namespace host
