// The first bytes of pictures in the four accepted formats, built to order: just
// enough for the sniffer, or for a decoder to start on before it finds the data
// missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace headers {

using Bytes = std::vector<std::uint8_t>;

inline void be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void le16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void le32(Bytes& b, std::uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
inline Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

inline std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Signature and a true-colour IHDR chunk with its check sum, nothing after it.
inline Bytes png(std::uint32_t w, std::uint32_t h) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  be32(b, 13);
  const std::size_t type = b.size();
  for (char c : std::string("IHDR")) b.push_back(static_cast<std::uint8_t>(c));
  be32(b, w);
  be32(b, h);
  b.insert(b.end(), {8, 2, 0, 0, 0});
  be32(b, crc32(b.data() + type, b.size() - type));
  return b;
}

// Start of image, an APP0 segment and a baseline frame header.
inline Bytes jpeg(std::uint32_t w, std::uint32_t h, std::uint8_t frame_marker = 0xC0) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  b.insert(b.end(), {0xFF, frame_marker, 0, 11, 8, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                     static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 1, 1, 0x11, 0});
  return b;
}

// Logical screen with a 2-colour table, a graphic control extension and the first
// image descriptor.
inline Bytes gif(std::uint32_t screen_w, std::uint32_t screen_h, std::uint32_t w, std::uint32_t h) {
  Bytes b = text("GIF89a");
  le16(b, screen_w);
  le16(b, screen_h);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  b.insert(b.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
  b.push_back(0x2C);
  le16(b, 0);
  le16(b, 0);
  le16(b, w);
  le16(b, h);
  b.push_back(0);
  return b;
}

// File header and the start of an information header of the given size.
inline Bytes bmp(std::uint32_t header, std::int32_t w, std::int32_t h) {
  Bytes b = text("BM");
  le32(b, 0);
  le32(b, 0);
  le32(b, 14 + header);
  le32(b, header);
  if (header == 12) {
    le16(b, static_cast<std::uint32_t>(w));
    le16(b, static_cast<std::uint32_t>(h));
  } else {
    le32(b, static_cast<std::uint32_t>(w));
    le32(b, static_cast<std::uint32_t>(h));
  }
  return b;
}

}  // namespace headers
