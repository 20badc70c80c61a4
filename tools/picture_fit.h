// Fitting a decoded picture into the one layout the prototypers load: grey by
// luma, scaled to fit inside 320x200 with its shape kept, centred on a fill grey,
// written as the 8-bit BMP with the grey ramp. Standard library only, so whatever
// decoded the picture (ImageMagick in twirlconvert, a browser) fits it the same way.
#pragma once

#include <cstdint>
#include <vector>

namespace picture_fit {

constexpr int width = 320;
constexpr int height = 200;

struct Size {
  int width, height;
  bool operator==(const Size&) const = default;
};

// The size a width x height picture takes inside 320x200 with its shape kept:
// the larger scale that fits, each side rounded to the nearest pixel, at least 1.
Size fitted_size(int width, int height);

enum class Layout {
  grey,  // one byte a pixel
  rgba,  // red, green, blue, opacity; opacity 0 shows the fill
};

struct Picture {
  int width, height;  // within picture_sniff's bounds
  Layout layout;
  const std::uint8_t* pixels;  // top row first, rows packed
};

// 64,000 grey levels, top row first: the picture at its fitted size, centred, on
// fill (0..255). Grey is the luma (299 R + 587 G + 114 B) / 1000 rounded. A picture
// already at its fitted size is used pixel for pixel; any other is resampled by
// area when it shrinks and bilinearly when it grows, opacity weighting colour.
// Throws std::invalid_argument for a size out of bounds, no pixels or a bad fill.
std::vector<std::uint8_t> fit(const Picture& picture, int fill);

// The 65,078-byte file of a fitted frame (64,000 grey levels, top row first).
std::vector<std::uint8_t> bmp_bytes(const std::vector<std::uint8_t>& frame);

}  // namespace picture_fit
