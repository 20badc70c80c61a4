#include "platform/timer.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/ports.h"
#include "platform/program_end.h"

namespace {

std::atomic<InterruptRoutine> vector8{bios_timer_routine};
std::atomic<std::uint32_t> divisor{65536};
std::atomic<std::uint32_t> bios_ticks{0};
std::atomic<std::uint32_t> eoi_count{0};
// The controller holds further timer requests until the routine acknowledges the
// last one with an end-of-interrupt.
std::atomic<bool> in_service{false};

// Channel 0 takes its divisor low byte first, then high byte (control byte 0x34).
bool expect_high = false;
std::uint8_t low_byte = 0;

std::mutex thread_lock;
std::condition_variable wake;
std::thread ticker;
bool ticker_stop = false;
bool manual = false;

void deliver() {
  if (in_service.exchange(true)) return;
  const InterruptRoutine routine = vector8.load();
  if (routine) routine();
}

void ticker_main() {
  using clock = std::chrono::steady_clock;
  auto next = clock::now();
  std::unique_lock<std::mutex> guard(thread_lock);
  while (!ticker_stop) {
    const auto period = std::chrono::duration<double>(divisor.load() / double(pit_input_hz));
    next += std::chrono::duration_cast<clock::duration>(period);
    if (wake.wait_until(guard, next, [] { return ticker_stop; })) break;
    // A wake-up late by a few periods (a loaded machine, an emulator) is made up
    // at once, so a hundred ticks stay a second and the frame counter stays honest;
    // only a gap no scheduler makes (a stopped process) is skipped rather than
    // caught up with a long burst of interrupts.
    const auto gap = std::max<clock::duration>(std::chrono::milliseconds(250),
                                               std::chrono::duration_cast<clock::duration>(4 * period));
    if (clock::now() - next > gap) next = clock::now();
    guard.unlock();
    deliver();
    guard.lock();
  }
}

void stop_ticker() {
  std::thread old;
  {
    std::lock_guard<std::mutex> guard(thread_lock);
    if (!ticker.joinable()) return;
    ticker_stop = true;
    old = std::move(ticker);
  }
  wake.notify_all();
  if (old.get_id() == std::this_thread::get_id()) old.detach();
  else old.join();
}

void start_ticker() {
  std::lock_guard<std::mutex> guard(thread_lock);
  if (ticker.joinable() || manual) return;
  // Whatever vector 8 holds at the end, the thread stops on every way out.
  static const bool stops_at_exit = (program_end::at_exit(stop_ticker), true);
  (void)stops_at_exit;
  ticker_stop = false;
  // Signals belong to the program's own thread, where they are acted on.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  ticker = std::thread(ticker_main);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void bios_timer_routine() {
  bios_ticks.fetch_add(1);
  outp(0x20, 0x20);
}

std::uint32_t bios_timer_ticks() { return bios_ticks.load(); }
std::uint32_t pit_divisor() { return divisor.load(); }
std::uint32_t pic_end_of_interrupts() { return eoi_count.load(); }

void pit_manual(bool on) {
  if (on) {
    stop_ticker();
    std::lock_guard<std::mutex> guard(thread_lock);
    manual = true;
  } else {
    {
      std::lock_guard<std::mutex> guard(thread_lock);
      manual = false;
    }
    if (vector8.load() != bios_timer_routine) start_ticker();
  }
}

void pit_tick() { deliver(); }

InterruptRoutine dos_get_vector(int number) { return number == 8 ? vector8.load() : nullptr; }

void dos_set_vector(int number, InterruptRoutine routine) {
  if (number != 8) return;
  vector8.store(routine);
  // The BIOS's own routine has nothing the programs watch, so the machine saves a
  // thread while it is in place; the program's routine gets real ticks.
  if (routine == bios_timer_routine || routine == nullptr) stop_ticker();
  else start_ticker();
}

namespace {

void pit_port_write(std::uint16_t port, std::uint8_t value) {
  if (port == 0x43) {
    // Only channel 0, low-then-high access, is modelled.
    if ((value & 0xF0) == 0x30) expect_high = false;
    return;
  }
  if (port != 0x40) return;
  if (!expect_high) {
    low_byte = value;
    expect_high = true;
  } else {
    const std::uint32_t d = low_byte | (std::uint32_t(value) << 8);
    divisor.store(d == 0 ? 65536 : d);
    expect_high = false;
  }
}

void pic_port_write(std::uint16_t port, std::uint8_t value) {
  if (port == 0x20 && value == 0x20) {
    eoi_count.fetch_add(1);
    in_service.store(false);
  }
}

std::uint8_t pic_port_read(std::uint16_t) { return 0; }

[[maybe_unused]] const bool on_the_bus =
    port_attach(0x40, 0x43, pit_port_write, nullptr) && port_attach(0x20, 0x21, pic_port_write, pic_port_read);

}  // namespace
