/*
 * Builds an 8-bit BMP in memory and writes it to disk in one piece. Both encoders end in
 * encode_sized, which zero-fills the buffer and then sets header, palette and rows at fixed
 * offsets. write encodes before it opens the file.
 */
#include "bmp/bmp_file.h"

#include <algorithm>
#include <cstdio>

namespace bmp8 {
namespace {

// Low byte first, whatever the host's byte order, as BMP requires.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> encode(const std::uint8_t* pixels, const Colours& rgb) {
  return encode_sized(pixels, width, height, rgb);
}

std::vector<std::uint8_t> encode_sized(const std::uint8_t* pixels, int width, int height, const Colours& rgb) {
  // Rounds up to a multiple of four: 320 stays 320, 321 becomes 324.
  const int stride = (width + 3) / 4 * 4;
  const int file_bytes = pixel_offset + stride * height;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(file_bytes), 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 2, file_bytes);
  put32(out, 10, pixel_offset);
  put32(out, 14, 40);
  put32(out, 18, width);
  put32(out, 22, height);
  put16(out, 26, 1);
  put16(out, 28, 8);
  put32(out, 34, stride * height);
  put32(out, 38, 2835);  // 72 dpi
  put32(out, 42, 2835);
  put32(out, 46, 256);
  put32(out, 50, 256);
  for (int n = 0; n < 256; ++n) {
    // BMP palette entries run blue, green, red; the fourth byte keeps its initial zero.
    out[palette_offset + 4 * n + 0] = rgb[3 * n + 2];
    out[palette_offset + 4 * n + 1] = rgb[3 * n + 1];
    out[palette_offset + 4 * n + 2] = rgb[3 * n + 0];
  }
  for (int row = 0; row < height; ++row) {
    // Flips the picture: with height 200, stored row 0 takes source row 199.
    const std::uint8_t* src = pixels + (height - 1 - row) * width;
    std::copy(src, src + width, out.begin() + pixel_offset + row * stride);
  }
  return out;
}

bool write(const std::string& path, const std::uint8_t* pixels, const Colours& rgb, bool replace) {
  const std::vector<std::uint8_t> bytes = encode(pixels, rgb);
  // "x": the file is made here or not at all, so two writers never share one name.
  std::FILE* file = std::fopen(path.c_str(), replace ? "wb" : "wbx");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first so it happens even after a short write; buffered bytes may fail only here.
  return std::fclose(file) == 0 && written;
}

Colours grey_ramp() {
  Colours c{};
  for (int i = 0; i < 256; ++i) c[3 * i] = c[3 * i + 1] = c[3 * i + 2] = static_cast<std::uint8_t>(i);
  return c;
}

}  // namespace bmp8
