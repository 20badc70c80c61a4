// The stand-in interval timer and interrupt 8, ticked by hand.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/dos.h"
#include "platform/ports.h"
#include "platform/timer.h"

namespace {

std::atomic<int> calls{0};
bool acknowledge = true;
void counting_routine() {
  ++calls;
  if (acknowledge) outp(0x20, 0x20);
}

class Pit : public ::testing::Test {
 protected:
  void SetUp() override {
    pit_manual(true);
    calls = 0;
    acknowledge = true;
  }
  void TearDown() override {
    dos_set_vector(8, bios_timer_routine);
    outp(0x20, 0x20);  // whatever a test left in service
    outp(0x43, 0x34);
    outp(0x40, 0);
    outp(0x40, 0);
    pit_manual(false);
  }
};

TEST_F(Pit, DivisorIsWrittenLowByteThenHighByte) {
  struct Case {
    std::uint8_t low, high;
    std::uint32_t divisor;
  };
  const Case cases[] = {{0x9B, 0x2E, 11931}, {0, 0, 65536}, {1, 0, 1}, {0xFF, 0xFF, 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    outp(0x43, 0x34);
    outp(0x40, c.low);
    outp(0x40, c.high);
    EXPECT_EQ(pit_divisor(), c.divisor);
  }
  // A control byte starts the pair again: a lone low byte before it is forgotten.
  outp(0x43, 0x34);
  outp(0x40, 0x11);
  outp(0x43, 0x34);
  outp(0x40, 0x9B);
  outp(0x40, 0x2E);
  EXPECT_EQ(pit_divisor(), 11931u);
}

TEST_F(Pit, BiosRoutineHoldsVector8AtPowerOn) {
  EXPECT_EQ(dos_get_vector(8), bios_timer_routine);
  const std::uint32_t before = bios_timer_ticks();
  const std::uint32_t eoi = pic_end_of_interrupts();
  for (int i = 0; i < 5; ++i) pit_tick();
  EXPECT_EQ(bios_timer_ticks(), before + 5);
  EXPECT_EQ(pic_end_of_interrupts(), eoi + 5);
}

TEST_F(Pit, TickRunsWhatVector8HoldsUntilAcknowledged) {
  dos_set_vector(8, counting_routine);
  EXPECT_EQ(dos_get_vector(8), counting_routine);
  for (int i = 0; i < 3; ++i) pit_tick();
  EXPECT_EQ(calls, 3);

  // Without an end-of-interrupt the controller holds every further request.
  acknowledge = false;
  for (int i = 0; i < 3; ++i) pit_tick();
  EXPECT_EQ(calls, 4);
  outp(0x20, 0x20);
  pit_tick();
  EXPECT_EQ(calls, 5);

  const std::uint32_t bios_before = bios_timer_ticks();
  outp(0x20, 0x20);
  acknowledge = true;
  dos_set_vector(8, bios_timer_routine);
  pit_tick();
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(bios_timer_ticks(), bios_before + 1);
}

// A tick thread woken late by a loaded machine makes the missed ticks up at once
// rather than dropping them, so a hundred ticks stay a second and a count of frames
// per hundred ticks does not read high. Here the routine itself holds the thread for
// 120 ms, twelve periods: the ticks due meanwhile follow straight after it, where a
// timer that dropped them would wait a whole period for the next.
using steady = std::chrono::steady_clock;
constexpr int stalled_call = 3, recorded = 16;
std::array<steady::time_point, recorded> call_times;
std::array<steady::time_point, recorded> return_times;
std::atomic<int> timed_calls{0};
void stalling_routine() {
  const int n = timed_calls.load();
  if (n < recorded) {
    call_times[n] = steady::now();
    if (n == stalled_call) std::this_thread::sleep_for(std::chrono::milliseconds(120));
    return_times[n] = steady::now();
  }
  timed_calls.store(n + 1);
  outp(0x20, 0x20);
}

TEST(PitThread, TicksMissedWhileTheThreadWasLateFollowAtOnce) {
  timed_calls = 0;
  outp(0x43, 0x34);  // 100 Hz
  outp(0x40, 0x9C);
  outp(0x40, 0x2E);
  dos_set_vector(8, stalling_routine);
  const auto give_up = steady::now() + std::chrono::seconds(20);
  while (timed_calls.load() < recorded && steady::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  dos_set_vector(8, bios_timer_routine);
  outp(0x43, 0x34);
  outp(0x40, 0);
  outp(0x40, 0);
  ASSERT_GE(timed_calls.load(), recorded);
  // A busy machine may still hold the thread back now and then, so most of the
  // ten calls after the stall, not all, must come without waiting for a period.
  int at_once = 0;
  for (int n = stalled_call + 1; n <= stalled_call + 10; ++n)
    if (call_times[n] - return_times[n - 1] < std::chrono::milliseconds(3)) ++at_once;
  EXPECT_GE(at_once, 6);
}

}  // namespace
