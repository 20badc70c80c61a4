// The difference pictures' PNG writer: what an independent zlib reads back from it is
// every row after its filter byte, and a difference picture comes out small.
#include <gtest/gtest.h>

#ifdef TWIRL_TEST_ZLIB
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lab/png.h"

namespace {

// PNG stores its integers with the high byte first, so the bytes 0, 0, 1, 144 read as 400.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

// The image data inflated, after checking every chunk's checksum.
std::vector<std::uint8_t> rows_of(const std::vector<std::uint8_t>& png, int& width, int& height) {
  std::vector<std::uint8_t> z;
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // Chunks start after the 8-byte signature. Each has 12 bytes besides its data: length, type and
  // checksum, 4 bytes apiece.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t n = be32(png, at);
    const std::string type(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8));
    // The checksum covers type and data but not the length, hence n + 4 bytes from at + 4.
    EXPECT_EQ(crc32(0, png.data() + at + 4, n + 4), be32(png, at + 8 + n)) << type;
    if (type == "IHDR") width = static_cast<int>(be32(png, at + 8)), height = static_cast<int>(be32(png, at + 12));
    // One zlib stream may be split over several IDAT chunks, so their data is joined before
    // inflating.
    if (type == "IDAT")
      z.insert(z.end(), png.begin() + static_cast<long>(at + 8), png.begin() + static_cast<long>(at + 8 + n));
    at += 12 + n;
  }
  // One byte more than the rows need, so a stream one byte too long shows in the returned size;
  // 2x2 needs 14 and gets 15.
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(width) * height * 3 + static_cast<std::size_t>(height) + 1);
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &size, z.data(), z.size()), Z_OK);
  raw.resize(size);
  return raw;
}

TEST(Png, EveryRowComesBackAfterItsFilterByte) {
  for (const auto& [w, h] : {std::pair{2, 2}, std::pair{400, 430}}) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    // i * 31 alone repeats every 256 bytes; the shifted term changes the pattern every 512.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    int width = 0, height = 0;
    const std::vector<std::uint8_t> raw = rows_of(encode_png(rgb.data(), w, h), width, height);
    ASSERT_EQ(width, w);
    ASSERT_EQ(height, h);
    ASSERT_EQ(raw.size(), static_cast<std::size_t>(h) * (1 + w * 3));
    for (int y = 0; y < h; ++y) {
      // Filter type 0 leaves a row's bytes as they are, so they compare directly with the source.
      ASSERT_EQ(raw[static_cast<std::size_t>(y) * (1 + w * 3)], 0) << "row " << y;
      ASSERT_TRUE(std::equal(rgb.begin() + y * w * 3, rgb.begin() + (y + 1) * w * 3, raw.begin() + y * (1 + w * 3) + 1))
          << "row " << y;
    }
  }
}

TEST(Png, ADifferencePictureIsCompressed) {
  // Grey levels in broad bands with a few red pixels, as the lab's pictures are.
  constexpr int w = 400, h = 430;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  // Bands are 50 wide and 40 high: x = 120, y = 90 gives 25 + 10 * 4 = 65.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
            (x * y) % 997 == 0 ? (c == 0 ? 255 : 48) : static_cast<std::uint8_t>(25 + 10 * ((x / 50 + y / 40) % 8));
  // The limit is 516000 / 20 = 25800 bytes.
  EXPECT_LT(encode_png(rgb.data(), w, h).size(), rgb.size() / 20);
}

}  // namespace
#endif
