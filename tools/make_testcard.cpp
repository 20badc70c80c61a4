// Draws the bundled test card: a 320x200 grey picture that makes visible what the
// engines and filters do to it. The interest sits inside the 200x200 window around
// texel (160, 100); the outer columns only come into view when the picture turns or
// shrinks, so they carry the secondary marks.
//
// Every pixel is a pure function of its position, so the card comes out byte for byte
// the same on every run and the bundled copy can be checked against this program.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/bmp_file.h"

namespace {

constexpr int W = bmp8::width;
constexpr int H = bmp8::height;
constexpr int cx = 160;  // the texel the window centres on
constexpr int cy = 100;

constexpr std::uint8_t background = 112;
constexpr std::uint8_t ink = 255;  // strokes of letters and marks
constexpr std::uint8_t edge = 24;  // outline around them, so they read on any grey
constexpr double pi = 3.14159265358979323846;

std::vector<std::uint8_t> card(W* H, background);

void put(int x, int y, int v) {
  if (x < 0 || x >= W || y < 0 || y >= H) return;
  card[y * W + x] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void rect(int x0, int y0, int x1, int y1, int v) {  // inclusive corners
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) put(x, y, v);
}

std::uint8_t cosine_level(double phase) {
  return static_cast<std::uint8_t>(std::lround(128.0 + 127.0 * std::cos(phase)));
}

// Fills the pixels of a shape with ink and rings it with an outline `width` pixels
// wide, so a white shape stays readable over the zone plate as well as on the grey.
template <typename Inside>
void outlined(int x0, int y0, int x1, int y1, int width, Inside inside) {
  for (int y = y0 - width; y <= y1 + width; ++y)
    for (int x = x0 - width; x <= x1 + width; ++x) {
      if (inside(x, y)) {
        put(x, y, ink);
        continue;
      }
      bool near = false;
      for (int dy = -width; dy <= width && !near; ++dy)
        for (int dx = -width; dx <= width && !near; ++dx) near = inside(x + dx, y + dy);
      if (near) put(x, y, edge);
    }
}

// A 5x7 face for the few letters the card needs.
struct Glyph {
  char c;
  const char* rows[7];
};
constexpr Glyph font[] = {
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
};

const Glyph& glyph(char c) {
  for (const Glyph& g : font)
    if (g.c == c) return g;
  return font[0];
}

// Text with its top-left corner at (x, y), each font cell `scale` pixels square.
void text(const char* s, int x, int y, int scale) {
  const int n = static_cast<int>(std::strlen(s));
  const int advance = 6 * scale;
  auto inside = [&](int px, int py) {
    if (px < x || py < y || py >= y + 7 * scale) return false;
    const int i = (px - x) / advance;
    const int col = (px - x) % advance / scale;
    if (i >= n || col >= 5) return false;
    return glyph(s[i]).rows[(py - y) / scale][col] == '#';
  };
  outlined(x, y, x + n * advance - scale - 1, y + 7 * scale - 1, 2, inside);
}

// Rings of rising frequency around the centre: every spatial frequency up to the
// finest a pixel grid holds, in every direction, so any resampling shows its aliases.
void zone_plate(int radius) {
  const double k = pi / (2.0 * radius);  // reaches two pixels a cycle at the rim
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      const int r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (r2 <= radius * radius) put(x, y, cosine_level(k * r2));
    }
  for (int y = cy - radius - 4; y <= cy + radius + 4; ++y)
    for (int x = cx - radius - 4; x <= cx + radius + 4; ++x) {
      const int r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (r2 > radius * radius && r2 <= (radius + 2) * (radius + 2)) put(x, y, ink);
      else if (r2 > (radius + 2) * (radius + 2) && r2 <= (radius + 3) * (radius + 3)) put(x, y, edge);
    }
}

// A cross hair whose one-pixel dark core meets exactly at the centre texel.
void centre_mark() {
  const int arm = 9;
  rect(cx - 1, cy - arm, cx + 1, cy + arm, ink);
  rect(cx - arm, cy - 1, cx + arm, cy + 1, ink);
  rect(cx, cy - arm, cx, cy + arm, 0);
  rect(cx - arm, cy, cx + arm, cy, 0);
}

void up_arrow(int tip_y, int head_y, int tail_y, int head_half, int shaft_half) {
  auto inside = [=](int x, int y) {
    if (y < tip_y || y > tail_y) return false;
    const int dx = x < cx ? cx - x : x - cx;
    if (y <= head_y) return dx * (head_y - tip_y) <= (y - tip_y) * head_half;
    return dx <= shaft_half;
  };
  outlined(cx - head_half, tip_y, cx + head_half, tail_y, 2, inside);
}

void checkerboard(int x0, int y0, int x1, int y1, int cell) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) put(x, y, ((x - x0) / cell + (y - y0) / cell) % 2 ? 232 : 24);
}

// Lines of one pixel, two pixels apart: exact at rest, a moire as soon as they turn.
void grating(int x0, int y0, int x1, int y1, bool vertical) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) put(x, y, ((vertical ? x - x0 : y - y0) % 2) ? 232 : 24);
}

void siemens_star(int sx, int sy, int radius, int spokes) {
  for (int y = sy - radius; y <= sy + radius; ++y)
    for (int x = sx - radius; x <= sx + radius; ++x) {
      const int dx = x - sx, dy = y - sy;
      if (dx * dx + dy * dy > radius * radius) continue;
      const double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
      const int sector = static_cast<int>(std::floor((a + pi) / (2.0 * pi) * 2 * spokes));
      put(x, y, sector % 2 ? 232 : 24);
    }
}

void draw() {
  // Lower band: the full ramp, one level per column, a 16-step wedge, and bars whose
  // frequency climbs from flat to two pixels a cycle, which the filters soften.
  const int ramp_x = cx - 128;
  for (int i = 0; i < 256; ++i) {
    rect(ramp_x + i, 144, ramp_x + i, 158, i);
    rect(ramp_x + i, 160, ramp_x + i, 172, i / 16 * 17);
    for (int y = 174; y <= 190; ++y) put(ramp_x + i, y, cosine_level(pi * i * i / 512.0));
  }

  zone_plate(32);
  centre_mark();

  // Fine detail beside the plate: checkers to the left, line gratings to the right,
  // so the two sides differ even where the letters are out of view.
  checkerboard(98, 66, 124, 98, 1);
  checkerboard(98, 102, 124, 134, 2);
  grating(196, 66, 222, 98, true);
  grating(196, 102, 222, 134, false);

  text("L", 68, 86, 4);
  text("R", 232, 86, 4);

  text("TOP", 160 - 35, 6, 4);
  up_arrow(37, 52, 64, 20, 6);

  // Outer columns: a ramp that is bright at the top on the left, a star on the right,
  // a corner mark at the top left only.
  for (int y = 34; y <= 190; ++y) rect(10, y, 25, y, 255 - (y - 34) * 255 / 156);
  checkerboard(32, 34, 54, 136, 1);
  siemens_star(291, 100, 24, 12);
  outlined(6, 6, 26, 26, 1, [](int x, int y) { return x >= 6 && y >= 6 && x + y <= 32; });

  // The picture's own edge: white, with a dark line inside, so its bounds show
  // against the black that surrounds it when it turns.
  rect(0, 0, W - 1, 1, ink);
  rect(0, H - 2, W - 1, H - 1, ink);
  rect(0, 0, 1, H - 1, ink);
  rect(W - 2, 0, W - 1, H - 1, ink);
  rect(2, 2, W - 3, 2, edge);
  rect(2, H - 3, W - 3, H - 3, edge);
  rect(2, 2, 2, H - 3, edge);
  rect(W - 3, 2, W - 3, H - 3, edge);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: testcard output.bmp\n"
        "Writes the bundled 320x200 grey test card.\n");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: testcard output.bmp\n");
    return 2;
  }
  draw();
  if (!bmp8::write(argv[1], card.data(), bmp8::grey_ramp())) {
    std::fprintf(stderr, "testcard: cannot write %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
