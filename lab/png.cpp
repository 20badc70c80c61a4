/*
 * Turns a block of RGB pixels into the bytes of a PNG file, held in memory. encode_png puts a
 * filter byte before each row, packs the rows into one zlib stream and wraps header, data and end
 * mark as chunks behind the signature. The stream comes from zlib where that is built in and
 * succeeds, otherwise from stored().
 */
#include "lab/png.h"

#include <array>
#include <cstring>
#ifdef TWIRL_LAB_ZLIB
#include <zlib.h>
#endif

namespace {

// The table is built once, on the first call. Inverting crc on the way in and out lets an earlier
// result be passed back in to go on with more bytes.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Most significant byte first: 258 goes out as 0, 0, 1, 2.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length counts the data alone, but the checksum covers type and data, so start is taken after
// the length.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks of at most 65,535 bytes, and its Adler-32: where there
// is no zlib to compress with.
std::vector<std::uint8_t> stored(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> z = {0x78, 0x01};
  // Runs once even for empty input, since the stream needs a final block; 70,000 bytes give blocks
  // of 65,535 and 4,465.
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    at += n;
    if (last) break;
  }
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, b << 16 | a);

  return z;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const std::uint8_t* rgb, int width, int height) {
  // The rows, each after its filter byte (0: none).
  std::vector<std::uint8_t> raw;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb + y * row_bytes, rgb + (y + 1) * row_bytes);
  }
  std::vector<std::uint8_t> z;
#ifdef TWIRL_LAB_ZLIB
  uLongf packed = compressBound(static_cast<uLong>(raw.size()));
  z.resize(packed);
  if (compress2(z.data(), &packed, raw.data(), static_cast<uLong>(raw.size()), 9) == Z_OK) {
    // compress2 has put the real size in packed, so the unused tail goes.
    z.resize(packed);
  } else
#endif
  {
    z = stored(raw);
  }

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}
