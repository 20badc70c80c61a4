// LoadBitmap over files made here: what reaches texture and the DAC, what it takes
// from the heap and gives back, and the names it cannot open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/bmp_file.h"
#include "frame/frame.h"
#include "platform/ports.h"
#include "platform/quiet_host.h"
#include "platform/vga.h"
#include "twirlite/heap.h"
#include "twirlite/load_bitmap.h"
#include "unwritable_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 54 header bytes (never looked at), a colour table whose entries all differ,
// and pixel rows that differ from the rows above and below them.
Bytes picture_file() {
  Bytes b(65078, 0);
  b[0] = 'B';
  b[1] = 'M';
  for (int n = 0; n < 256; ++n)
    for (int k = 0; k < 4; ++k) b[bmp8::palette_offset + 4 * n + k] = static_cast<std::uint8_t>(n * 5 + k * 77);
  // Blue 16, green 128, red 255 in entry 0.
  b[bmp8::palette_offset] = 16;
  b[55] = 128;
  b[56] = 255;
  for (int i = 0; i < 64000; ++i) b[1078 + i] = static_cast<std::uint8_t>(i + 3 * (i / 320));
  return b;
}


Bytes dac_now() {
  const DacTable& d = vga_dac();
  return Bytes(&d[0][0], &d[0][0] + 768);
}

class LoadBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_host();
    char pattern[] = "/tmp/load_bitmap_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    heap_start(heap_bytes);
    texture = pixels.data();
    std::memset(texture, 0xEE, frame_bytes);
    // A DAC that no picture here gives.
    outp(0x3C8, 0);
    for (int i = 0; i < 768; ++i) outp(0x3C9, static_cast<std::uint8_t>(i % 61 + 1));
  }
  void TearDown() override {
    for (const std::string& f : files) {
      set_immutable(f, false);
      ::unlink(f.c_str());
    }
    ::rmdir(dir.c_str());
  }
  std::string write_file(const Bytes& bytes) {
    const std::string path = dir + "/picture" + std::to_string(files.size()) + ".bmp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!bytes.empty()) { EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()); }
    std::fclose(f);
    files.push_back(path);
    return path;
  }
  // The file's bytes as the loader must leave them; a byte the file lacks is 0.
  void expect_loaded(const Bytes& file) {
    const auto at = [&](std::size_t o) -> std::uint8_t { return o < file.size() ? file[o] : 0; };
    int wrong = 0;
    for (int k = 0; k < 200; ++k)
      for (int x = 0; x < 320; ++x)
        if (texture[320 * k + x] != at(1078 + 320 * (199 - k) + x)) ++wrong;
    EXPECT_EQ(wrong, 0) << "texture bytes out of place";
    Bytes dac(768);
    for (int n = 0; n < 256; ++n)
      for (int k = 0; k < 3; ++k) dac[3 * n + k] = at(bmp8::palette_offset + 4 * n + 2 - k) >> 2;
    EXPECT_EQ(dac_now(), dac);
  }

  std::string dir;
  std::vector<std::string> files;
  Bytes pixels = Bytes(frame_bytes);
};

TEST_F(LoadBitmapTest, LoadsFlippedRowsAndColoursAndGivesItsBlocksBack) {
  const Bytes file = picture_file();
  const std::string name = write_file(file);
  port_log_start();
  ASSERT_TRUE(LoadBitmap(name.c_str()));
  const std::vector<PortWrite> log = port_log_take();
  expect_loaded(file);
  EXPECT_EQ(texture[63680], file[1078]) << "first stored pixel: row 199, column 0";
  EXPECT_EQ(texture[0], file[64758]);
  EXPECT_EQ(texture[319], file[65077]);
  // The shared palette sequence: mask, index, then red, green, blue per colour.
  ASSERT_EQ(log.size(), 770u);
  EXPECT_EQ(log[0].port, 0x3C6);
  EXPECT_EQ(log[1].port, 0x3C8);
  EXPECT_EQ(log[2].value, 63);
  EXPECT_EQ(log[3].value, 32);
  EXPECT_EQ(log[4].value, 4);
  EXPECT_EQ(heap_largest_free(), heap_bytes);
}

TEST_F(LoadBitmapTest, AReadOnlyPictureLoads) {
  // Nothing is written to the picture, so it is opened for reading alone.
  const Bytes file = picture_file();
  const std::string name = write_file(file);
  if (!make_unwritable(name)) GTEST_SKIP() << "no file here can be kept from writing";
  ASSERT_TRUE(LoadBitmap(name.c_str()));
  expect_loaded(file);
}

TEST_F(LoadBitmapTest, ShortFileGivesZerosForWhatIsMissing) {
  const Bytes full = picture_file();
  for (std::size_t size : {0, 54, 600, 1078, 1078 + 320 * 7 + 5, 65077}) {
    SCOPED_TRACE(size);
    std::memset(texture, 0xEE, frame_bytes);
    const Bytes file(full.begin(), full.begin() + static_cast<long>(size));
    ASSERT_TRUE(LoadBitmap(write_file(file).c_str()));
    expect_loaded(file);
    EXPECT_EQ(heap_largest_free(), heap_bytes);
  }
}

TEST_F(LoadBitmapTest, ANameThatCannotBeOpenedChangesNothing) {
  const Bytes dac_before = dac_now();
  for (const std::string& name : {dir + "/missing.bmp", dir, std::string("")}) {
    port_log_start();
    EXPECT_FALSE(LoadBitmap(name.c_str())) << name;
    EXPECT_TRUE(port_log_take().empty()) << name;
    EXPECT_EQ(heap_largest_free(), heap_bytes) << name;
    EXPECT_EQ(dac_now(), dac_before) << name;
    for (int i = 0; i < frame_bytes; ++i) ASSERT_EQ(texture[i], 0xEE) << name;
  }
}

TEST_F(LoadBitmapTest, BothBlocksAreTakenBeforeTheFirstRead) {
  // Room for the pixel block but not the colour table: the stop comes before the
  // DAC or texture is touched.
  const std::string name = write_file(picture_file());
  EXPECT_EXIT(
      {
        heap_start(64000 + 1023);
        LoadBitmap(name.c_str());
      },
      ::testing::ExitedWithCode(203), "");
}

}  // namespace
