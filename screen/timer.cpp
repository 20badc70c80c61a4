#include "screen/timer.h"

#include "platform/dos.h"
#include "platform/ports.h"

std::atomic<std::int16_t> second_flag{0};

namespace {

constexpr std::uint16_t timer_divisor = 11931;  // 1,193,182 / 100, rounded down
constexpr std::int32_t bios_period = 65536;     // input clocks per 18.2 Hz tick

std::atomic<std::int16_t> second_ticks{0};
// Input clocks counted toward the BIOS's own tick while its routine stands still.
std::atomic<std::int32_t> BIOS_ticks{0};
InterruptRoutine BIOStimerhandler = nullptr;
std::atomic<bool> hooked{false};

}  // namespace

void timerhandler() {
  // Runs on the timer's own thread, never twice at once (the controller holds the
  // next request until the end-of-interrupt below).
  const std::int16_t ticks = static_cast<std::int16_t>(second_ticks.load(std::memory_order_relaxed) + 1);
  if (ticks >= 100) {
    second_flag.store(1);
    second_ticks.store(0, std::memory_order_relaxed);
  } else {
    second_ticks.store(ticks, std::memory_order_relaxed);
  }
  // The saved routine is not chained: its time-of-day count stands still while
  // the program runs, as the count below only marks where it would have run.
  const std::int32_t clocks = BIOS_ticks.load(std::memory_order_relaxed) + timer_divisor;
  BIOS_ticks.store(clocks >= bios_period ? 0 : clocks, std::memory_order_relaxed);
  outp(0x20, 0x20);
}

void change_timer() {
  second_ticks.store(0);
  BIOS_ticks.store(0);
  BIOStimerhandler = dos_get_vector(8);
  dos_set_vector(8, timerhandler);
  hooked.store(true);
  outp(0x43, 0x34);
  outp(0x40, timer_divisor & 0xFF);
  outp(0x40, timer_divisor >> 8);
}

void restore_timer() {
  outp(0x43, 0x34);
  outp(0x40, 0x00);
  outp(0x40, 0x00);
  dos_set_vector(8, BIOStimerhandler);
  hooked.store(false);
}

bool timer_hooked() { return hooked.load(); }
