// Captured frames and screenshots compared: a frame as the capture writes it, a
// screenshot as ImageMagick's import gives it, and where and how large the one
// stands in the other.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bmp/bmp_file.h"
#include "run_program.h"

// A 320x200 picture of palette indices and its 256 colours, as the BMP layout
// both loaders read holds them: colours from bmp8::palette_offset (blue, green,
// red, unused), pixels from bmp8::pixel_offset, the bottom row first.
struct Frame {
  std::vector<unsigned char> pixels;
  std::array<unsigned char, 768> rgb{};
  bool valid() const { return pixels.size() == 64000; }
  std::array<unsigned char, 3> colour(int x, int y) const {
    const int i = pixels[y * 320 + x];
    return {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  }
};

inline Frame load_frame(const std::filesystem::path& p) {
  Frame f;
  const auto file = read_file(p);
  if (file.size() < bmp8::file_bytes) return f;
  f.pixels = frame_pixels(p);
  for (int n = 0; n < 256; ++n)
    for (int k = 0; k < 3; ++k) f.rgb[3 * n + k] = file[bmp8::palette_offset + 4 * n + 2 - k];
  return f;
}

// The frame-rate number changes once a second and is not the same from one frame
// to the next: rows 0..7 of columns 0..47.
inline bool in_fps_number(int x, int y) { return y < 8 && x < 48; }

inline bool same_apart_from_fps(const Frame& a, const Frame& b) {
  if (!a.valid() || !b.valid() || a.rgb != b.rgb) return false;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (!in_fps_number(x, y) && a.pixels[y * 320 + x] != b.pixels[y * 320 + x]) return false;
  return true;
}

struct Shot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  std::array<unsigned char, 3> at(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * w + x);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  bool lit(int x, int y) const {
    const auto c = at(x, y);
    return c[0] || c[1] || c[2];
  }
};

// A binary PPM, as import writes it.
inline std::optional<Shot> parse_ppm(const std::string& data) {
  std::size_t at = 0;
  auto token = [&]() -> std::string {
    for (;;) {
      while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
      if (at < data.size() && data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
        continue;
      }
      break;
    }
    const std::size_t start = at;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    return data.substr(start, at - start);
  };
  if (token() != "P6") return std::nullopt;
  Shot s;
  s.w = std::atoi(token().c_str());
  s.h = std::atoi(token().c_str());
  if (token() != "255" || s.w <= 0 || s.h <= 0) return std::nullopt;
  ++at;  // the single blank after the maximum
  const std::size_t bytes = 3 * static_cast<std::size_t>(s.w) * s.h;
  if (data.size() < at + bytes) return std::nullopt;
  s.rgb.assign(data.begin() + at, data.begin() + at + bytes);
  return s;
}

// Where the frame stands in a screenshot: each frame pixel a k x k block whose top
// left is (ox + k*x, oy + k*y).
struct Placement {
  int k = 0, ox = 0, oy = 0;
  bool operator==(const Placement&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Placement& p) {
  return o << "scale " << p.k << " at (" << p.ox << ", " << p.oy << ")";
}

// The last run of lit columns of a picture, and the lit rows within it.
template <typename Lit>
inline bool extent(int w, int h, Lit lit, int& x0, int& x1, int& y0, int& y1) {
  x1 = -1;
  for (int x = w - 1; x >= 0 && x1 < 0; --x)
    for (int y = 0; y < h; ++y)
      if (lit(x, y)) {
        x1 = x;
        break;
      }
  if (x1 < 0) return false;
  x0 = x1;
  for (;;) {
    bool any = false;
    for (int y = 0; y < h && x0 > 0; ++y) any |= lit(x0 - 1, y);
    if (!any) break;
    --x0;
  }
  y0 = h, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = x0; x <= x1; ++x)
      if (lit(x, y)) {
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  return true;
}

// Finds the frame in the screenshot from the extent of its lit part, then checks
// every pixel of the screenshot: inside the picture the colour of its frame pixel
// (the frame-rate number aside) within tolerance levels of each component, outside
// it black. Fails unless the blocks are square and the whole picture is in view.
inline testing::AssertionResult shows(const Shot& s, const Frame& f, Placement* where = nullptr, int tolerance = 0) {
  if (!f.valid()) return testing::AssertionFailure() << "no frame to compare with";
  int fx0, fx1, fy0, fy1, sx0, sx1, sy0, sy1;
  auto frame_lit = [&](int x, int y) {
    const auto c = f.colour(x, y);
    return !in_fps_number(x, y) && (c[0] || c[1] || c[2]);
  };
  if (!extent(320, 200, frame_lit, fx0, fx1, fy0, fy1)) return testing::AssertionFailure() << "frame is black";
  if (!extent(
          s.w, s.h, [&](int x, int y) { return s.lit(x, y); }, sx0, sx1, sy0, sy1))
    return testing::AssertionFailure() << "window is black";
  const int fw = fx1 - fx0 + 1, fh = fy1 - fy0 + 1, sw = sx1 - sx0 + 1, sh = sy1 - sy0 + 1;
  if (sw % fw || sh % fh || sw / fw != sh / fh)
    return testing::AssertionFailure() << "not square whole-number blocks: frame part " << fw << "x" << fh << " shown "
                                       << sw << "x" << sh;
  Placement p{sw / fw, sx0 - sw / fw * fx0, sy0 - sw / fw * fy0};
  if (where) *where = p;
  if (p.ox < 0 || p.oy < 0 || p.ox + 320 * p.k > s.w || p.oy + 200 * p.k > s.h)
    return testing::AssertionFailure() << "picture not wholly in the " << s.w << "x" << s.h << " window: " << p;
  int wrong = 0;
  std::string first;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      const bool inside = x >= p.ox && x < p.ox + 320 * p.k && y >= p.oy && y < p.oy + 200 * p.k;
      std::array<unsigned char, 3> want{0, 0, 0};
      if (inside) {
        const int fx = (x - p.ox) / p.k, fy = (y - p.oy) / p.k;
        if (in_fps_number(fx, fy)) continue;
        want = f.colour(fx, fy);
      }
      const auto got = s.at(x, y);
      bool near = true;
      for (int k = 0; k < 3; ++k) near &= std::abs(int{got[k]} - int{want[k]}) <= (inside ? tolerance : 0);
      if (!near && wrong++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(s.at(x, y)[0]) +
                " where " + std::to_string(want[0]) + " belongs";
    }
  if (wrong) return testing::AssertionFailure() << wrong << " pixels differ, first " << first << "; " << p;
  return testing::AssertionSuccess() << p;
}

// Where the monitor puts the 4:3 frame in a window of w x h: the largest whole
// scale of 320x240 that fits, centred, the picture 20 lines of it down.
inline Placement centred(int w, int h) {
  const int k = std::min(w / 320, h / 240);
  return {k, (w - 320 * k) / 2, (h - 240 * k) / 2 + 20 * k};
}
