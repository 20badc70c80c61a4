// The difference pictures' PNG writer: a small picture byte for byte as an independent
// zlib writes it, and a large one split into stored blocks that hold every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lab/png.h"

namespace {

TEST(Png, ASmallPictureIsTheFileZlibsChecksumsMake) {
  const std::uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
  const std::vector<std::uint8_t> want = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00,
      0x00, 0x00, 0x19, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x0e, 0x00, 0xf1, 0xff, 0x00, 0xff, 0x00,
      0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0x0a, 0x14, 0x1e, 0x1a, 0x58, 0x03, 0x3a, 0xcd, 0x98,
      0xdb, 0x4b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  EXPECT_EQ(encode_png(rgb, 2, 2), want);
}

TEST(Png, ALargePictureIsSplitIntoStoredBlocksThatHoldEveryRow) {
  constexpr int w = 400, h = 400;
  std::vector<std::uint8_t> rgb(w * h * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
  const std::vector<std::uint8_t> png = encode_png(rgb.data(), w, h);
  // The image data: 33 bytes of signature and header in, after its length and type.
  const std::size_t length = png[33] << 24 | png[34] << 16 | png[35] << 8 | png[36];
  ASSERT_EQ(std::string(png.begin() + 37, png.begin() + 41), "IDAT");
  std::size_t at = 41 + 2;  // past the zlib header
  std::vector<std::uint8_t> raw;
  int blocks = 0;
  for (bool last = false; !last; ++blocks) {
    last = png[at] & 1;
    const std::size_t n = png[at + 1] | png[at + 2] << 8;
    ASSERT_EQ(n ^ (png[at + 3] | png[at + 4] << 8), 0xFFFFu);
    raw.insert(raw.end(), png.begin() + static_cast<long>(at + 5), png.begin() + static_cast<long>(at + 5 + n));
    at += 5 + n;
  }
  EXPECT_EQ(at + 4, 41 + length);  // the Adler-32 ends the stream
  EXPECT_EQ(blocks, 8);
  ASSERT_EQ(raw.size(), static_cast<std::size_t>(h) * (1 + w * 3));
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(raw[y * (1 + w * 3)], 0) << "row " << y;
    ASSERT_TRUE(std::equal(rgb.begin() + y * w * 3, rgb.begin() + (y + 1) * w * 3, raw.begin() + y * (1 + w * 3) + 1))
        << "row " << y;
  }
}

}  // namespace
