// LoadTestImage over files made here byte by byte: the row flip, the DAC palette
// sequence, headers it must not look at, files too short or too long, and names
// it cannot open.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bmp/bmp_file.h"
#include "fresh_process.h"
#include "frame/frame.h"
#include "image/load_test_image.h"
#include "platform/dos.h"
#include "platform/host/capture.h"
#include "platform/ports.h"
#include "platform/program_end.h"
#include "platform/quiet_host.h"
#include "platform/vga.h"
#include "screen/dos_services.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, int at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A conforming picture: 14 + 40 header bytes, the colour table, the pixel rows.
// Every stored pixel differs from its neighbours in the row above and below, so a
// row taken from the wrong place shows.
Bytes conforming(const std::uint8_t (*table)[4] = nullptr) {
  Bytes b(65078, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, 65078);
  put32(b, 10, 1078);
  put32(b, 14, 40);
  put32(b, 18, 320);
  put32(b, 22, 200);
  b[26] = 1;
  b[28] = 8;
  put32(b, 34, 64000);
  put32(b, 38, 2835);
  put32(b, 42, 2835);
  put32(b, 46, 256);
  for (int n = 0; n < 256; ++n)
    for (int k = 0; k < 4; ++k)
      b[bmp8::palette_offset + 4 * n + k] = table ? table[n][k] : static_cast<std::uint8_t>(n * 5 + k * 77);
  for (int i = 0; i < 64000; ++i) b[1078 + i] = static_cast<std::uint8_t>(i + 3 * (i / 320));
  return b;
}

// What the loader must leave, from the file's bytes alone: a byte the file does
// not have counts as 0.
struct Loaded {
  Bytes texture;
  std::vector<std::uint8_t> dac;  // 768: red, green, blue of colour 0, 1, ...
};
Loaded expected(const Bytes& file) {
  auto at = [&](std::size_t o) -> std::uint8_t { return o < file.size() ? file[o] : 0; };
  Loaded e{Bytes(64000), std::vector<std::uint8_t>(768)};
  for (int k = 0; k < 200; ++k)
    for (int x = 0; x < 320; ++x) e.texture[320 * k + x] = at(1078 + 320 * (199 - k) + x);
  for (int n = 0; n < 256; ++n) {
    e.dac[3 * n + 0] = at(bmp8::palette_offset + 4 * n + 2) >> 2;
    e.dac[3 * n + 1] = at(bmp8::palette_offset + 4 * n + 1) >> 2;
    e.dac[3 * n + 2] = at(bmp8::palette_offset + 4 * n + 0) >> 2;
  }
  return e;
}

std::vector<std::uint8_t> dac_now() {
  const DacTable& d = vga_dac();
  return std::vector<std::uint8_t>(&d[0][0], &d[0][0] + 768);
}

void scramble_dac() {
  outp(0x3C8, 0);
  for (int i = 0; i < 768; ++i) outp(0x3C9, static_cast<std::uint8_t>(i % 61 + 1));
}

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/loader_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    saved_texture_ = texture;
    texture = texture_.data();
    std::memset(texture, 0xEE, frame_bytes);
    scramble_dac();
  }
  void TearDown() override {
    texture = saved_texture_;
    for (const std::string& f : files_) ::unlink(f.c_str());
    ::rmdir((dir_ + "/folder.bmp").c_str());
    ::rmdir(dir_.c_str());
  }
  std::string write_file(const Bytes& bytes, const char* name = "picture.bmp") {
    const std::string path = dir_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!bytes.empty()) { EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()); }
    std::fclose(f);
    files_.push_back(path);
    return path;
  }
  // Loads the file and checks everything the loader leaves behind.
  void load_and_check(const Bytes& file, const Loaded& want) {
    const std::string name = write_file(file);
    const std::size_t free_before = dos_largest_free();
    ASSERT_EQ(LoadTestImage(name.c_str()), 1);
    EXPECT_EQ(dos_largest_free(), free_before) << "both buffers given back";
    EXPECT_TRUE(std::memcmp(texture, want.texture.data(), frame_bytes) == 0);
    EXPECT_EQ(dac_now(), want.dac);
  }
  std::string dir_;
  std::vector<std::string> files_;
  Bytes texture_ = Bytes(frame_bytes);
  std::uint8_t* saved_texture_ = nullptr;
};

TEST_F(Loader, RowsAreFlippedTopRowFirst) {
  const Bytes file = conforming();
  load_and_check(file, expected(file));
  EXPECT_EQ(texture[63680], file[1078]) << "first stored pixel: row 199, column 0";
  EXPECT_EQ(texture[0], file[64758]);
  EXPECT_EQ(texture[319], file[65077]);
  EXPECT_EQ(texture[320], file[64758 - 320]);
}

TEST_F(Loader, DacGetsRedGreenBlueCutToSixBitsAfterMaskAndIndex) {
  std::uint8_t table[256][4];
  for (int n = 0; n < 256; ++n) {
    table[n][0] = static_cast<std::uint8_t>(n);        // blue
    table[n][1] = static_cast<std::uint8_t>(255 - n);  // green
    table[n][2] = static_cast<std::uint8_t>(n * 3);    // red
    table[n][3] = 0xAA;
  }
  table[0][0] = 16;
  table[0][1] = 128;
  table[0][2] = 255;
  table[0][3] = 85;
  const std::string name = write_file(conforming(table));

  port_log_start();
  ASSERT_EQ(LoadTestImage(name.c_str()), 1);
  const std::vector<PortWrite> log = port_log_take();

  ASSERT_EQ(log.size(), 2u + 768u) << "no other port is touched";
  EXPECT_EQ(log[0].port, 0x3C6);
  EXPECT_EQ(log[0].value, 0xFF);
  EXPECT_EQ(log[1].port, 0x3C8);
  EXPECT_EQ(log[1].value, 0);
  EXPECT_EQ(log[2].value, 63);
  EXPECT_EQ(log[3].value, 32);
  EXPECT_EQ(log[4].value, 4);
  for (int n = 0; n < 256; ++n) {
    for (int k = 0; k < 3; ++k) {
      const PortWrite& w = log[2 + 3 * n + k];
      ASSERT_EQ(w.port, 0x3C9) << "colour " << n;
      ASSERT_EQ(w.value, table[n][2 - k] >> 2) << "colour " << n << " component " << k;
    }
  }
}

TEST_F(Loader, GreyRampGivesColourIAsIShiftedRightByTwo) {
  std::uint8_t table[256][4];
  for (int n = 0; n < 256; ++n) table[n][0] = table[n][1] = table[n][2] = n, table[n][3] = 0;
  load_and_check(conforming(table), expected(conforming(table)));
  const DacTable& dac = vga_dac();
  for (int n = 0; n < 256; ++n)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(dac[n][k], n >> 2) << "colour " << n;
  EXPECT_EQ(dac[3][0], 0);
  EXPECT_EQ(dac[252][0], 63);
}

TEST_F(Loader, HeaderIsNeverLookedAt) {
  const Bytes good = conforming();
  Bytes bad = good;
  // Another signature, sizes, offsets, depth, compression: every header field wrong.
  for (int i = 0; i < 54; ++i) bad[i] = static_cast<std::uint8_t>(0xFF - i);
  put32(bad, 10, 2000);  // a pixel offset it must not follow
  put32(bad, 14, 124);   // a larger information header it must not skip
  put32(bad, 30, 1);     // run-length compression
  load_and_check(bad, expected(good));
}

TEST_F(Loader, ShortFileGivesZerosForWhatIsMissing) {
  const Bytes full = conforming();
  for (std::size_t size : {0, 54, 55, 1000, 1078, 2000, 64758, 65077}) {
    SCOPED_TRACE(size);
    std::memset(texture, 0xEE, frame_bytes);
    scramble_dac();
    const Bytes file(full.begin(), full.begin() + static_cast<long>(size));
    load_and_check(file, expected(file));
  }
}

TEST_F(Loader, LongFileIsReadOnlyToItsPicture) {
  Bytes file = conforming();
  const Loaded want = expected(file);
  file.resize(100000, 0xC7);
  load_and_check(file, want);
}

TEST_F(Loader, NameThatCannotBeOpenedChangesNothing) {
  ASSERT_EQ(::mkdir((dir_ + "/folder.bmp").c_str(), 0755), 0);
  const std::string names[] = {dir_ + "/missing.bmp", dir_ + "/folder.bmp", dir_ + "/missing/x.bmp"};
  const Bytes texture_before(texture, texture + frame_bytes);
  const std::vector<std::uint8_t> dac_before = dac_now();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::size_t free_before = dos_largest_free();
    port_log_start();
    EXPECT_EQ(LoadTestImage(name.c_str()), 0);
    EXPECT_TRUE(port_log_take().empty());
    EXPECT_EQ(dos_largest_free(), free_before);
    EXPECT_TRUE(std::memcmp(texture, texture_before.data(), frame_bytes) == 0);
    EXPECT_EQ(dac_now(), dac_before);
  }
}

// Out of memory, the loader goes back to text mode and ends the program with 0
// and no text. The pool's size is read once per process, so each case runs in a
// fresh one; what it leaves is told from the last exit action.
std::string oom_file;
void tell_state_at_exit() {
  ::unlink(oom_file.c_str());
  std::fprintf(stderr, "mode %02x\n", bios_video_mode());
}

TEST(LoaderDeathTest, NoMemoryEndsInTextModeWithTheShortageCode) {
  run_death_tests_in_fresh_process();
  // 1,000 bytes fail the colour table's block; 2,000 fail only the pixels'.
  for (const char* memory : {"1000", "2000"}) {
    SCOPED_TRACE(memory);
    EXPECT_EXIT(
        {
          setenv("TWIRL_MEMORY", memory, 1);
          oom_file = "/tmp/loader_oom_" + std::to_string(::getpid()) + ".bmp";
          const Bytes file = conforming();
          std::FILE* f = std::fopen(oom_file.c_str(), "wb");
          std::fwrite(file.data(), 1, file.size(), f);
          std::fclose(f);
          quiet_host();
          program_end::at_exit(tell_state_at_exit);
          static Bytes pixels(frame_bytes);
          texture = pixels.data();
          bios_set_video_mode(0x13);  // graphics, as start-up leaves it
          LoadTestImage(oom_file.c_str());
          std::fprintf(stderr, "returned\n");
          tell_state_at_exit();
          std::_Exit(99);
        },
        ::testing::ExitedWithCode(out_of_memory_exit), "^mode 03\n$");
  }
}

// A captured frame is a picture the loader reads back as it was on the screen:
// the same pixels, and the DAC's 6-bit colours through the 8-bit expansion and
// the loader's cut. Capture stays on for the rest of a process, so this runs in
// a fresh one.
TEST(CaptureDeathTest, CapturedFramesLoadBackAsShown) {
  run_death_tests_in_fresh_process();
  EXPECT_EXIT(
      {
        quiet_host();
        char pattern[] = "/tmp/capture_test_XXXXXX";
        const std::string dir = ::mkdtemp(pattern) ? pattern : "";
        std::string error;
        int fault = host::capture_setup(dir, 2, error) ? 0 : 1;
        bios_set_video_mode(0x13);
        outp(0x3C8, 0);
        for (int i = 0; i < 768; ++i) outp(0x3C9, static_cast<std::uint8_t>((i * 7) % 64));
        Bytes shown(frame_bytes);
        for (int frame = 1; frame <= 3; ++frame) {
          for (int i = 0; i < frame_bytes; ++i) vga_memory()[i] = static_cast<std::uint8_t>(i * frame + i / 320);
          vga_frame_written();
        }
        std::memcpy(shown.data(), vga_memory(), frame_bytes);
        const std::vector<std::uint8_t> colours = dac_now();
        host::capture_flush();  // as the display closes: the unsaved last frame

        auto size_of = [&](int n) -> long {
          char name[40];
          std::snprintf(name, sizeof name, "/frame-%06d.bmp", n);
          struct stat st;
          return ::stat((dir + name).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
        };
        if (size_of(1) != -1) fault |= 2;     // not a multiple of 2
        if (size_of(2) != 65078) fault |= 4;  // every 2nd
        if (size_of(3) != 65078) fault |= 8;  // the last
        scramble_dac();
        static Bytes pixels(frame_bytes);
        texture = pixels.data();
        if (LoadTestImage((dir + "/frame-000003.bmp").c_str()) != 1) fault |= 16;
        if (pixels != shown) fault |= 32;
        if (dac_now() != colours) fault |= 64;
        for (int n = 1; n <= 3; ++n) {
          char name[40];
          std::snprintf(name, sizeof name, "/frame-%06d.bmp", n);
          ::unlink((dir + name).c_str());
        }
        ::rmdir(dir.c_str());
        std::_Exit(fault);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
