#include "screen/overlay.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "frame/frame.h"

namespace {

constexpr int glyph_size = 8;
constexpr int digit_count = 10;
constexpr int label_columns = 24;
constexpr int label_row = 8;       // the label sits under the number, one blank row apart
constexpr int field_columns = 48;  // six digit cells
constexpr std::int32_t largest_shown = 999999;

constexpr std::uint8_t lit = '#';

using Glyph = std::array<std::array<std::uint8_t, glyph_size>, glyph_size>;
using Label = std::array<std::array<std::uint8_t, label_columns>, glyph_size>;

// The art below is checked as it is compiled: a stray character or a short row is a
// build error, not a wrong pixel found on the screen.
constexpr bool art_char(char ch) { return ch == '#' || ch == ' '; }

constexpr Label label_from_art(const char* const (&rows)[glyph_size]) {
  Label label{};
  for (int y = 0; y < glyph_size; ++y) {
    for (int x = 0; x < label_columns; ++x) {
      if (!art_char(rows[y][x])) throw "label art holds something other than '#' and ' '";
      label[y][x] = static_cast<std::uint8_t>(rows[y][x]);
    }
    if (rows[y][label_columns] != '\0') throw "label art row is too long";
  }
  return label;
}

// The digits stand side by side as they are drawn, one '|' between neighbours.
constexpr std::array<Glyph, digit_count> glyphs_from_art(const char* const (&rows)[glyph_size]) {
  std::array<Glyph, digit_count> glyphs{};
  constexpr int stride = glyph_size + 1;
  for (int y = 0; y < glyph_size; ++y) {
    for (int d = 0; d < digit_count; ++d) {
      for (int x = 0; x < glyph_size; ++x) {
        const char ch = rows[y][d * stride + x];
        if (!art_char(ch)) throw "digit art holds something other than '#' and ' '";
        glyphs[d][y][x] = static_cast<std::uint8_t>(ch);
      }
      const char after = rows[y][d * stride + glyph_size];
      if (after != (d + 1 < digit_count ? '|' : '\0')) throw "digit art row is out of step";
    }
  }
  return glyphs;
}

constexpr const char* label_art[glyph_size] = {
    " ###### ######   ####   ", " #      #     # #    #  ", " #      #     # #       ", " #####  ######   ####   ",
    " #      #            #  ", " #      #            #  ", " #      #       #    #  ", " #      #        ####   ",
};

// Column 0 and row 7 of every glyph are blank, which keeps neighbouring digits apart and
// the number off the label.
constexpr const char* digit_art[glyph_size] = {
    //   0        1        2        3        4        5        6        7        8        9
    "  ##### |     ## |   #### |  ##### |    ##  | #######|  ##### |  ######|  ##### |  ##### ",
    " #     #|      # |  #    #| #     #|   # #  | #      | #      | #     #| #     #| #     #",
    " #     #|      # |       #|       #|  #  #  | #      | #      |      # | #     #| #     #",
    " #     #|      # |    ### |   #### | ###### | ###### | ###### |     #  |  ##### |  ######",
    " #     #|      # |   #    |       #|     #  |       #| #     #|    #   | #     #|       #",
    " #     #|      # |  #    #| #     #|     #  | #     #| #     #|    #   | #     #|      # ",
    "  ##### |     ###|  ##### |  ##### |    ### |  ##### |  ##### |    #   |  ##### |  ####  ",
    "        |        |        |        |        |        |        |        |        |        ",
};

constexpr Label fpsset = label_from_art(label_art);
// Character art until setup_fps turns it into pixel values in place.
constinit std::array<Glyph, digit_count> charset = glyphs_from_art(digit_art);

}  // namespace

void setup_fps() {
  // Converted once, so that drawing a digit is a plain copy with no test per pixel.
  for (Glyph& glyph : charset)
    for (auto& row : glyph)
      for (std::uint8_t& pixel : row) pixel = pixel == lit ? 255 : 0;

  for (int y = 0; y < glyph_size; ++y) {
    std::uint8_t* const line = composite + screen_width * (label_row + y);
    for (int x = 0; x < label_columns; ++x) line[x] = fpsset[y][x] == lit ? 255 : 0;
  }
}

void print_fps(std::int32_t fps) {
  // Six cells hold six digits and no sign. The loop never passes a count outside that
  // range; should one come, it is pinned to the nearest count that fits rather than
  // spilling past the field.
  if (fps > largest_shown) fps = largest_shown;
  if (fps < 0) fps = 0;

  char s[10];
  std::snprintf(s, sizeof s, "%ld", static_cast<long>(fps));

  std::uint16_t x_offset = 0;
  for (const char* src = s; *src != '\0'; ++src) {
    const std::int16_t c = static_cast<std::int16_t>(*src - '0');
    for (int r = 0; r < glyph_size; ++r)
      std::memcpy(composite + screen_width * r + x_offset, charset[c][r].data(), glyph_size);
    x_offset += glyph_size;
  }

  // Wipes what a longer number left behind.
  for (int r = 0; r < glyph_size; ++r)
    std::memset(composite + screen_width * r + x_offset, 0, static_cast<std::size_t>(field_columns - x_offset));
}
