// The one picture layout this machine writes: 320x200, 8 bits a pixel, a 40-byte
// information header, 256 colours, rows bottom-up. It is exactly what the
// programs' loaders read at their fixed offsets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bmp8 {

constexpr int width = 320;
constexpr int height = 200;
constexpr int header_bytes = 14 + 40;
constexpr int palette_offset = 54;
constexpr int pixel_offset = 1078;
constexpr int file_bytes = 65078;

// Colour n is rgb[3n], rgb[3n+1], rgb[3n+2], each 0..255.
using Colours = std::array<std::uint8_t, 768>;

// pixels: 64,000 bytes, top row first (the layout of the frame buffer).
std::vector<std::uint8_t> encode(const std::uint8_t* pixels, const Colours& rgb);

// The same layout for a screen of another size (a linear mode's): width x height pixels,
// top row first, each stored row padded to four bytes.
std::vector<std::uint8_t> encode_sized(const std::uint8_t* pixels, int width, int height, const Colours& rgb);

// Writes to path; a file already there is replaced only when replace is true.
// Returns false, with errno set, when the file cannot be written.
bool write(const std::string& path, const std::uint8_t* pixels, const Colours& rgb, bool replace = true);

// The grey ramp every bundled picture uses: colour i = (i, i, i).
Colours grey_ramp();

}  // namespace bmp8
