// The console as a test reads it (standard output is no terminal here): the
// transcript's lines, the two-code keys, and Ctrl-Break.
#include <gtest/gtest.h>

#include <string>

#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/quiet_host.h"
#include "twirlite/console.h"

namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_host();
    bios_keyboard_flush();
    console_start();
    // Anything of an earlier test is out before capturing starts.
    console_flush();
  }
};

TEST_F(Console, TranscriptStartsALineForEachMoveToAnotherRow) {
  ::testing::internal::CaptureStdout();
  console_write("title");
  console_line_end();
  console_line_end();
  // The readout of two frames: every one of them is kept, in order.
  for (const char* frame : {"1", "2"}) {
    console_goto(1, 1);
    console_write("Scale:=");
    console_write(frame);
    console_write("  ");
    console_goto(1, 2);
    console_write("Angle:=");
    console_write(frame);
  }
  // A move within the row, and a move to a row the text is already on, start no line.
  console_goto(20, 2);
  console_write("!");
  console_flush();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "title\n\nScale:=1  \nAngle:=1\nScale:=2  \nAngle:=2!");
}

TEST_F(Console, TwoCodeKeyGivesZeroThenItsSecondCode) {
  ASSERT_TRUE(bios_keyboard_store({75, 0}));  // left arrow
  ASSERT_TRUE(bios_keyboard_store({0x1E, 'a'}));
  EXPECT_TRUE(console_key_pressed());
  EXPECT_EQ(console_read_key(), 0);
  // The second code waits here, not in the BIOS buffer, and counts as a key.
  EXPECT_TRUE(console_key_pressed());
  EXPECT_EQ(console_read_key(), 75);
  EXPECT_EQ(console_read_key(), 'a');
  EXPECT_FALSE(console_key_pressed());
}

TEST_F(Console, BreakIsNoticedAtTheNextOutputOrKeyTestAndEndsWith255) {
  EXPECT_EXIT(
      {
        bios_keyboard_store({0x1E, 'a'});
        console_write("before");
        machine::raise_break();
        console_write("never");
      },
      ::testing::ExitedWithCode(255), "");
  // At a key test, with the second code of a two-code key still held.
  EXPECT_EXIT(
      {
        bios_keyboard_store({61, 0});
        console_read_key();
        machine::raise_break();
        console_key_pressed();
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
