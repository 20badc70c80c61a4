// Video modes and presentation: mode_graphics, clearcomposite, copycomposite.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/frame.h"
#include "platform/ports.h"
#include "platform/quiet_host.h"
#include "platform/vga.h"
#include "screen/video.h"

namespace {

// Checks the mode set, the clearing of the frame and its copy to video memory. The global
// composite pointer is aimed at a buffer the fixture owns while a test runs and is put back
// afterwards, so the functions under test work on that buffer.
class Video : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_host();
    saved_ = composite;
    composite = frame_.data();
  }
  void TearDown() override { composite = saved_; }
  std::vector<std::uint8_t> frame_ = std::vector<std::uint8_t>(frame_bytes);
  std::uint8_t* saved_ = nullptr;
};

TEST_F(Video, ModeGraphicsLeavesSyncFor480Lines) {
  // Filled with a non-zero byte, so that the zeros found later prove the mode set cleared it.
  std::memset(vga_memory(), 0x77, vga_memory_bytes);
  port_log_start();
  mode_graphics();
  const std::vector<PortWrite> log = port_log_take();
  EXPECT_EQ(bios_video_mode(), 0x13);
  // The BIOS's 0x63 with bit 7 added: bits 6 and 7 set the sync polarities, and both set means 480
  // lines.
  EXPECT_EQ(inp(0x3CC), 0xE3);
  ASSERT_EQ(log.size(), 1u) << "one write after the BIOS call";
  EXPECT_EQ(log[0].port, 0x3C2);
  EXPECT_EQ(log[0].value, 0xE3);
  EXPECT_EQ(vga_memory()[0], 0);
  EXPECT_EQ(vga_memory()[vga_memory_bytes - 1], 0);
}

TEST_F(Video, ClearcompositeZeroesTheWholeFrame) {
  std::memset(composite, 0xC3, frame_bytes);
  clearcomposite();
  EXPECT_EQ(std::vector<std::uint8_t>(composite, composite + frame_bytes), std::vector<std::uint8_t>(frame_bytes, 0));
}

TEST_F(Video, CopycompositeCopiesThePictureAndNothingBeyond) {
  mode_graphics();
  // Neighbours in a row differ by 13 and pixels one above the other by 65, modulo 256, so a
  // shifted or skewed copy would not match.
  for (int i = 0; i < frame_bytes; ++i) composite[i] = static_cast<std::uint8_t>(i * 13 + i / 320);
  // Marked after the mode set, which would have cleared it.
  std::memset(vga_memory() + frame_bytes, 0x5A, vga_memory_bytes - frame_bytes);
  const std::uint32_t frames = vga_frames_written();

  copycomposite();

  EXPECT_EQ(std::memcmp(vga_memory(), composite, frame_bytes), 0);
  for (int i = frame_bytes; i < vga_memory_bytes; ++i) ASSERT_EQ(vga_memory()[i], 0x5A) << "offset " << i;
  EXPECT_EQ(vga_frames_written(), frames + 1);
}

}  // namespace
