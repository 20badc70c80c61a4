// The frame-rate timer: change_timer, timerhandler and restore_timer over the
// stand-in interval timer, ticked by hand, and once by its own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/ports.h"
#include "platform/timer.h"
#include "screen/timer.h"

namespace {

using Writes = std::vector<std::pair<int, int>>;
Writes writes(const std::vector<PortWrite>& log) {
  Writes w;
  for (const PortWrite& p : log) w.emplace_back(p.port, p.value);
  return w;
}

class FrameTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    pit_manual(true);
    ASSERT_EQ(dos_get_vector(8), bios_timer_routine);
    second_flag.store(0);
  }
  void TearDown() override {
    if (timer_hooked()) restore_timer();
    pit_manual(false);
    second_flag.store(0);
  }
};

TEST_F(FrameTimer, ChangeTimerHooksVector8AndSetsTheDivisor) {
  port_log_start();
  change_timer();
  EXPECT_EQ(writes(port_log_take()), (Writes{{0x43, 0x34}, {0x40, 0x9B}, {0x40, 0x2E}}));
  EXPECT_EQ(dos_get_vector(8), timerhandler);
  EXPECT_EQ(pit_divisor(), 11931u);
  EXPECT_TRUE(timer_hooked());
  EXPECT_EQ(second_flag.load(), 0);
}

TEST_F(FrameTimer, FlagRisesAtEveryHundredthTickAndDoesNotCount) {
  change_timer();
  const std::uint32_t eoi = pic_end_of_interrupts();
  for (int i = 0; i < 99; ++i) pit_tick();
  EXPECT_EQ(second_flag.load(), 0) << "after 99 ticks";
  pit_tick();
  EXPECT_EQ(second_flag.load(), 1) << "after 100 ticks";
  EXPECT_EQ(pic_end_of_interrupts(), eoi + 100) << "each tick acknowledged";

  // Raised, it stays so until the loop clears it; a second hundred before that
  // leaves a plain 1, nothing counted up.
  for (int i = 0; i < 150; ++i) pit_tick();
  EXPECT_EQ(second_flag.load(), 1);
  for (int i = 0; i < 50; ++i) pit_tick();
  EXPECT_EQ(second_flag.load(), 1);
  second_flag.store(0);

  // The count started again at the 200th tick: the next signal is at the 300th.
  for (int i = 0; i < 99; ++i) pit_tick();
  EXPECT_EQ(second_flag.load(), 0);
  pit_tick();
  EXPECT_EQ(second_flag.load(), 1);
}

TEST_F(FrameTimer, EachTickWritesEndOfInterrupt) {
  change_timer();
  port_log_start();
  for (int i = 0; i < 3; ++i) pit_tick();
  EXPECT_EQ(writes(port_log_take()), (Writes{{0x20, 0x20}, {0x20, 0x20}, {0x20, 0x20}}));
}

TEST_F(FrameTimer, ChangeTimerStartsTheCountAfresh) {
  change_timer();
  for (int i = 0; i < 60; ++i) pit_tick();
  restore_timer();
  change_timer();
  for (int i = 0; i < 99; ++i) pit_tick();
  EXPECT_EQ(second_flag.load(), 0);
  pit_tick();
  EXPECT_EQ(second_flag.load(), 1);
}

TEST_F(FrameTimer, RestoreTimerPutsTheBiosBack) {
  change_timer();
  for (int i = 0; i < 10; ++i) pit_tick();
  port_log_start();
  restore_timer();
  EXPECT_EQ(writes(port_log_take()), (Writes{{0x43, 0x34}, {0x40, 0x00}, {0x40, 0x00}}));
  EXPECT_EQ(dos_get_vector(8), bios_timer_routine);
  EXPECT_EQ(pit_divisor(), 65536u);
  EXPECT_FALSE(timer_hooked());

  // Ticks reach the BIOS's routine again, and the flag no more.
  const std::uint32_t bios = bios_timer_ticks();
  for (int i = 0; i < 100; ++i) pit_tick();
  EXPECT_EQ(bios_timer_ticks(), bios + 100);
  EXPECT_EQ(second_flag.load(), 0);
}

TEST_F(FrameTimer, TickThreadRunsNearAHundredTimesASecondWhileHooked) {
  pit_manual(false);
  change_timer();
  // Skip the first period, which may still run at the divisor that was in force.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto t0 = std::chrono::steady_clock::now();
  const std::uint32_t e0 = pic_end_of_interrupts();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::uint32_t e1 = pic_end_of_interrupts();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double rate = (e1 - e0) / seconds;
  // A sanity check of the wiring only, with room for a loaded machine.
  EXPECT_GT(rate, 30.0);
  EXPECT_LT(rate, 200.0);

  restore_timer();
  const std::uint32_t after = pic_end_of_interrupts();
  const std::uint32_t bios = bios_timer_ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(pic_end_of_interrupts(), after) << "no tick once restored";
  EXPECT_EQ(bios_timer_ticks(), bios);
}

}  // namespace
