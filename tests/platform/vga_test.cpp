// The stand-in VGA as the programs reach it through ports: the DAC's write
// sequence, the Miscellaneous Output register, the BIOS mode set, the port log.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ports.h"
#include "platform/quiet_host.h"
#include "platform/vga.h"

namespace {

// Drives the VGA through port writes and checks what the DAC table, the video memory and the port
// reads show afterwards. A colour is copied out of the live table by value, so one taken before a
// write can be compared with the table after it. The fixture sets mode 13h ahead of its tests,
// which start from the default palette and a DAC waiting for the red of a triple. The port log is
// tested without the fixture, since it depends only on the writes made there.
std::array<std::uint8_t, 3> colour(int n) {
  const DacTable& dac = vga_dac();
  return {dac[n][0], dac[n][1], dac[n][2]};
}
using C = std::array<std::uint8_t, 3>;

class Vga : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_host();
    // The registers and the palette outlive a test, so the mode set wipes whatever the one before
    // left, a half-written triple included.
    bios_set_video_mode(0x13);
  }
};

TEST_F(Vga, DacTakesRedGreenBlueAndStepsItsIndex) {
  outp(0x3C8, 5);
  for (std::uint8_t v : {10, 20, 30, 11, 21, 31}) outp(0x3C9, v);
  EXPECT_EQ(colour(5), (C{10, 20, 30}));
  EXPECT_EQ(colour(6), (C{11, 21, 31}));
  // The index steps once per triple, not per byte: six components take it from 5 to 7.
  EXPECT_EQ(inp(0x3C8), 7);

  // Only whole triples land: two components then a new index are forgotten.
  const C before = colour(40);
  outp(0x3C8, 40);
  outp(0x3C9, 1);
  outp(0x3C9, 2);
  EXPECT_EQ(colour(40), before);
  // Writing an index drops the pending 1 and 2. Were they kept, the 3 that follows would complete
  // a triple of (1, 2, 3).
  outp(0x3C8, 41);
  for (std::uint8_t v : {3, 4, 5}) outp(0x3C9, v);
  EXPECT_EQ(colour(40), before);
  EXPECT_EQ(colour(41), (C{3, 4, 5}));
}

TEST_F(Vga, DacIndexWrapsFrom255To0) {
  outp(0x3C8, 255);
  for (std::uint8_t v : {1, 2, 3, 4, 5, 6}) outp(0x3C9, v);
  EXPECT_EQ(colour(255), (C{1, 2, 3}));
  EXPECT_EQ(colour(0), (C{4, 5, 6}));
  // Two triples from 255 make 257, which wraps to 1.
  EXPECT_EQ(inp(0x3C8), 1);
}

TEST_F(Vga, DacKeepsSixBits) {
  struct Case {
    std::uint8_t written, held;
  };
  // Held is the written value modulo 64: 0xC1 is 193, or 3 * 64 + 1, and leaves 1.
  const Case cases[] = {{0, 0}, {63, 63}, {64, 0}, {0x7F, 63}, {0x80, 0}, {0xC1, 1}, {0xFF, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.written));
    outp(0x3C8, 9);
    for (int i = 0; i < 3; ++i) outp(0x3C9, c.written);
    EXPECT_EQ(colour(9), (C{c.held, c.held, c.held}));
  }
}

TEST_F(Vga, DacReadsBackThroughItsReadIndex) {
  outp(0x3C8, 200);
  for (std::uint8_t v : {7, 8, 9, 17, 18, 19}) outp(0x3C9, v);
  // Reading has an index register of its own, set here because the writes above moved on past
  // entry 201. It too steps after three components.
  outp(0x3C7, 200);
  std::vector<int> got;
  for (int i = 0; i < 6; ++i) got.push_back(inp(0x3C9));
  EXPECT_EQ(got, (std::vector<int>{7, 8, 9, 17, 18, 19}));
}

TEST_F(Vga, MiscOutputReadsBackAt3CC) {
  EXPECT_EQ(inp(0x3CC), 0x63) << "the BIOS's own value for mode 13h";
  outp(0x3C2, 0xE3);
  EXPECT_EQ(inp(0x3CC), 0xE3);
  EXPECT_EQ(vga_misc_output(), 0xE3);
}

TEST_F(Vga, ModeSetClearsMemoryAndLoadsDefaultColours) {
  bios_set_video_mode(0x13);
  DacTable defaults;
  // A copy, not a reference, because the live table is overwritten below before the comparison.
  std::memcpy(defaults, vga_dac(), sizeof defaults);
  // The text colours and the grey ramp a VGA BIOS starts its table with.
  EXPECT_EQ(colour(0), (C{0, 0, 0}));
  EXPECT_EQ(colour(1), (C{0, 0, 42}));
  EXPECT_EQ(colour(6), (C{42, 21, 0}));
  EXPECT_EQ(colour(15), (C{63, 63, 63}));
  EXPECT_EQ(colour(16), (C{0, 0, 0}));
  EXPECT_EQ(colour(31), (C{63, 63, 63}));

  std::memset(vga_memory(), 0xA5, vga_memory_bytes);
  outp(0x3C8, 0);
  // 256 entries of three components make 768 writes, so the whole palette is replaced.
  for (int i = 0; i < 768; ++i) outp(0x3C9, 33);
  outp(0x3C2, 0xE3);
  outp(0x3C8, 77);
  outp(0x3C9, 1);  // a triple left half-written

  bios_set_video_mode(0x13);
  EXPECT_EQ(bios_video_mode(), 0x13);
  EXPECT_EQ(inp(0x3CC), 0x63);
  EXPECT_EQ(std::memcmp(vga_dac(), defaults, sizeof defaults), 0);
  std::vector<std::uint8_t> zero(vga_memory_bytes, 0);
  EXPECT_EQ(std::memcmp(vga_memory(), zero.data(), vga_memory_bytes), 0);

  // The DAC's counter starts afresh too.
  outp(0x3C9, 5);
  outp(0x3C9, 6);
  outp(0x3C9, 7);
  EXPECT_EQ(colour(0), (C{5, 6, 7}));
}

TEST_F(Vga, ModeBit7KeepsMemory) {
  std::memset(vga_memory(), 0xA5, vga_memory_bytes);
  // 0x93 is 0x13 with bit 7 set. That bit only asks for memory to be kept, so the mode reported is
  // still 0x13.
  bios_set_video_mode(0x93);
  EXPECT_EQ(bios_video_mode(), 0x13);
  EXPECT_EQ(vga_memory()[0], 0xA5);
  EXPECT_EQ(vga_memory()[vga_memory_bytes - 1], 0xA5);
}

TEST(PortLog, RecordsWritesInOrderThenStops) {
  port_log_start();
  outp(0x3C8, 3);
  outp(0x3C9, 1);
  outp(0x3C9, 2);
  outp(0x3C9, 3);
  outp(0x3C2, 0xE3);
  outp(0x1234, 9);  // a port nothing answers is still a write on the bus
  const std::vector<PortWrite> log = port_log_take();
  const std::vector<std::pair<int, int>> want = {{0x3C8, 3}, {0x3C9, 1},    {0x3C9, 2},
                                                 {0x3C9, 3}, {0x3C2, 0xE3}, {0x1234, 9}};
  ASSERT_EQ(log.size(), want.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].port, want[i].first) << i;
    EXPECT_EQ(log[i].value, want[i].second) << i;
  }
  // Taking the log also ended it, so this write must go unrecorded.
  outp(0x3C2, 0x63);
  EXPECT_TRUE(port_log_take().empty());

  port_log_start();  // a new log starts empty
  outp(0x3C2, 0xE3);
  EXPECT_EQ(port_log_take().size(), 1u);
}

}  // namespace
