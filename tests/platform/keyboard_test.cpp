// The BIOS keyboard buffer and its two readers: DOS 0Bh/07h with two-code keys,
// and int 16h 01h/00h with whole pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/host/pc_keys.h"
#include "platform/keyboard.h"
#include "platform/quiet_host.h"

namespace {

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_host();
    bios_keyboard_flush();
  }
  void TearDown() override { bios_keyboard_flush(); }
};

struct DosCase {
  const char* what;
  KeyPair key;
  std::vector<std::uint8_t> codes;
};

TEST_F(Keyboard, DosReadGivesCharacterOrZeroThenScanCode) {
  const DosCase cases[] = {
      {"left arrow", pc_keys::pair_of(pc_keys::Named::left), {0, 75}},
      {"right arrow", pc_keys::pair_of(pc_keys::Named::right), {0, 77}},
      {"up arrow", pc_keys::pair_of(pc_keys::Named::up), {0, 72}},
      {"F3", pc_keys::function_key(3), {0, 61}},
      {"Alt+X", pc_keys::alt_letter('x'), {0, 45}},
      {"digit 3", {0x04, '3'}, {51}},
      {"Escape", pc_keys::pair_of(pc_keys::Named::escape), {27}},
      {"Enter", pc_keys::pair_of(pc_keys::Named::enter), {13}},
  };
  for (const DosCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bios_keyboard_store(c.key));
    for (std::uint8_t code : c.codes) {
      // The second code of a two-code key is waiting just as the first was.
      EXPECT_TRUE(dos_key_waiting());
      EXPECT_EQ(dos_read_key(), code);
    }
    EXPECT_FALSE(dos_key_waiting());
  }
}

TEST_F(Keyboard, KeyTestNeverTakesACode) {
  ASSERT_TRUE(bios_keyboard_store(pc_keys::pair_of(pc_keys::Named::left)));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(dos_key_waiting());
  EXPECT_EQ(dos_read_key(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(dos_key_waiting());
  EXPECT_EQ(dos_read_key(), 75);
}

TEST_F(Keyboard, OnePressAtThePromptTakesBothCodes) {
  // The prompt reads one key press: a leading 0 means its scan code follows and
  // belongs to the same press. Neither kind of key may leave a code behind for
  // the loop that comes next.
  for (KeyPair key : {pc_keys::pair_of(pc_keys::Named::right), KeyPair{0x1E, 'a'}}) {
    ASSERT_TRUE(bios_keyboard_store(key));
    if (dos_read_key() == 0) dos_read_key();
    EXPECT_FALSE(dos_key_waiting());
  }
}

TEST_F(Keyboard, BiosReadsWholePairs) {
  ASSERT_TRUE(bios_keyboard_store(pc_keys::pair_of(pc_keys::Named::up)));
  ASSERT_TRUE(bios_keyboard_store({0x2C, 'z'}));

  KeyPair peek{};
  ASSERT_TRUE(bios_key_available(&peek));
  EXPECT_EQ(peek.scan, 72);
  EXPECT_EQ(peek.ch, 0);
  ASSERT_TRUE(bios_key_available(&peek));  // still there

  KeyPair key = bios_read_key();
  EXPECT_EQ(key.scan, 72);
  EXPECT_EQ(key.ch, 0);
  key = bios_read_key();
  EXPECT_EQ(key.scan, 0x2C);
  EXPECT_EQ(key.ch, 'z');
  EXPECT_FALSE(bios_key_available());
}

TEST_F(Keyboard, FullBufferHoldsFifteenKeysAndLosesTheRest) {
  // Move the ring's start first so that filling it wraps past the end.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(bios_keyboard_store({0x39, ' '}));
  for (int i = 0; i < 7; ++i) bios_read_key();

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(bios_keyboard_free(), 15);
    for (int i = 0; i < 15; ++i)
      ASSERT_TRUE(bios_keyboard_store({static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>('a' + i)}));
    EXPECT_EQ(bios_keyboard_free(), 0);
    EXPECT_FALSE(bios_keyboard_store({0x2C, 'z'}));
    EXPECT_FALSE(bios_keyboard_store({0x2C, 'z'}));
    for (int i = 0; i < 15; ++i) {
      const KeyPair key = bios_read_key();
      EXPECT_EQ(key.scan, i + 1);
      EXPECT_EQ(key.ch, 'a' + i);
    }
    EXPECT_FALSE(bios_key_available());
  }
}

TEST_F(Keyboard, FlushDropsAPendingSecondCode) {
  ASSERT_TRUE(bios_keyboard_store(pc_keys::pair_of(pc_keys::Named::down)));
  ASSERT_EQ(dos_read_key(), 0);
  bios_keyboard_flush();
  EXPECT_FALSE(dos_key_waiting());
}

}  // namespace
