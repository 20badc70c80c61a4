// Whole PNG files built to order, with zlib: a picture of known pixels, and chunks
// beside it of any kind and size (a text chunk that inflates a thousandfold).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture_headers.h"

namespace pngfile {

using headers::Bytes;

inline void chunk(Bytes& b, const char* type, const Bytes& data) {
  headers::be32(b, static_cast<std::uint32_t>(data.size()));
  const std::size_t at = b.size();
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  headers::be32(b, headers::crc32(b.data() + at, b.size() - at));
}

// zlib's stream of `zeros` zero bytes followed by data, made a block at a time.
inline Bytes deflated(const Bytes& data, std::uint64_t zeros = 0) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15, 9, zeros ? Z_RLE : Z_DEFAULT_STRATEGY);
  Bytes out;
  std::vector<std::uint8_t> buffer(1 << 20);
  const std::vector<std::uint8_t> nothing(1 << 20, 0);
  const auto pump = [&](const std::uint8_t* p, std::size_t n, int flush) {
    z.next_in = const_cast<std::uint8_t*>(p);
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.insert(out.end(), buffer.data(), z.next_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  for (std::uint64_t left = zeros; left > 0;) {
    const std::size_t n = left < nothing.size() ? static_cast<std::size_t>(left) : nothing.size();
    pump(nothing.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  pump(data.data(), data.size(), Z_FINISH);
  deflateEnd(&z);
  return out;
}

// The signature and the header of an 8-bit PNG of w x h pixels of `channels`
// bytes each (1 grey, 3 RGB, 4 RGBA).
inline Bytes head(int w, int h, int channels) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  headers::be32(ihdr, static_cast<std::uint32_t>(w));
  headers::be32(ihdr, static_cast<std::uint32_t>(h));
  const std::uint8_t type = channels == 1 ? 0 : channels == 3 ? 2 : 6;
  ihdr.insert(ihdr.end(), {8, type, 0, 0, 0});
  chunk(b, "IHDR", ihdr);
  return b;
}

inline void finish(Bytes& b, const Bytes& idat) {
  chunk(b, "IDAT", idat);
  chunk(b, "IEND", {});
}

// The whole file of those pixels, top row first; `before_data` goes between the
// header and the pixels.
inline Bytes png(int w, int h, int channels, const Bytes& pixels, const Bytes& before_data = {}) {
  Bytes b = head(w, h, channels);
  b.insert(b.end(), before_data.begin(), before_data.end());
  Bytes raw;  // each row after its filter byte, 0: none
  raw.reserve(static_cast<std::size_t>(h) * (1 + w * channels));
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * w * channels;
    raw.insert(raw.end(), row, row + w * channels);
  }
  finish(b, deflated(raw));
  return b;
}

// A w x h PNG of black pixels, its data made without holding them: a file of a
// few hundred kilobytes that decodes to w x h x channels bytes.
inline Bytes black_png(int w, int h, int channels) {
  Bytes b = head(w, h, channels);
  finish(b, deflated({}, static_cast<std::uint64_t>(h) * (1 + static_cast<std::uint64_t>(w) * channels)));
  return b;
}

}  // namespace pngfile
