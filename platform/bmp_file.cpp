/*
 * Encodes a picture and its palette as an 8-bit BMP and writes it to disk. write has encode build
 * the whole file in memory before it opens the path, then sends the bytes out in a loop. grey_ramp
 * supplies a palette in which entry n is the grey of level n.
 */
#include "platform/bmp_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace bmp8 {
namespace {

// Low byte first, as BMP stores its numbers, whatever the byte order of the processor.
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
  std::vector<std::uint8_t> out(file_bytes, 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 2, file_bytes);
  put32(out, 10, pixel_offset);
  put32(out, 14, 40);
  put32(out, 18, width);
  put32(out, 22, height);
  put16(out, 26, 1);
  put16(out, 28, 8);
  put32(out, 34, width * height);
  put32(out, 38, 2835);  // 72 dpi
  put32(out, 42, 2835);
  put32(out, 46, 256);
  put32(out, 50, 256);
  for (int n = 0; n < 256; ++n) {
    // Palette entries are stored as blue, green, red; the fourth byte keeps the 0 it was filled
    // with.
    out[palette_offset + 4 * n + 0] = rgb[3 * n + 2];
    out[palette_offset + 4 * n + 1] = rgb[3 * n + 1];
    out[palette_offset + 4 * n + 2] = rgb[3 * n + 0];
  }
  for (int row = 0; row < height; ++row) {
    // A positive height means that rows run from the bottom up, so file row 0 is the picture's
    // last.
    const std::uint8_t* src = pixels + (height - 1 - row) * width;
    std::copy(src, src + width, out.begin() + pixel_offset + row * width);
  }
  return out;
}

bool write(const std::string& path, const std::uint8_t* pixels, const Colours& rgb,
           bool replace) {
  const std::vector<std::uint8_t> bytes = encode(pixels, rgb);
  // Without replace, O_EXCL makes the open fail when the path already exists.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      // close may change errno, and the caller should see why the write failed.
      errno = saved;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some write errors are reported only at close, so its result counts too.
  return ::close(fd) == 0;
}

Colours grey_ramp() {
  Colours c{};
  for (int i = 0; i < 256; ++i) c[3 * i] = c[3 * i + 1] = c[3 * i + 2] = static_cast<std::uint8_t>(i);
  return c;
}

}  // namespace bmp8
