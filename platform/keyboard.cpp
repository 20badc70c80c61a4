#include "platform/keyboard.h"

#include <mutex>

#include "platform/host/host.h"
#include "platform/internal.h"
#include "platform/vga.h"

namespace {

// The BIOS buffer holds 15 keys (16 slots, one kept free to tell full from empty).
constexpr int slots = 16;
KeyPair buffer[slots];
int head = 0, tail = 0;
std::mutex lock;  // keys may arrive from the host's threads

// DOS keeps the scan code of a two-code key for the next function 07h call.
bool second_pending = false;
std::uint8_t second_code = 0;

bool take(KeyPair* out, bool remove) {
  std::unique_lock<std::mutex> guard(lock);
  if (head == tail) {
    guard.unlock();
    // Nothing left for the program to read: the host ends a wait that nothing can end.
    if (!second_pending) host::keyboard_empty();
    return false;
  }
  if (out) *out = buffer[head];
  if (remove) head = (head + 1) % slots;
  return true;
}

// DOS and the BIOS act on a waiting break whenever the keyboard is looked at.
void poll_and_check_break() {
  host::poll();
  machine::act_on_break();
}

}  // namespace

bool bios_keyboard_store(KeyPair key) {
  std::lock_guard<std::mutex> guard(lock);
  const int next = (tail + 1) % slots;
  if (next == head) return false;
  buffer[tail] = key;
  tail = next;
  return true;
}

int bios_keyboard_free() {
  std::lock_guard<std::mutex> guard(lock);
  return slots - 1 - (tail - head + slots) % slots;
}

void bios_keyboard_flush() {
  {
    std::lock_guard<std::mutex> guard(lock);
    head = tail = 0;
  }
  second_pending = false;
}

// A program that tests the keyboard again and again without drawing anything in
// between is waiting for a key: let the core rest a little between its tests.
static std::uint32_t frames_at_last_miss = ~0u;
static bool missed(bool found) {
  if (found) return true;
  const std::uint32_t frames = vga_frames_written();
  if (frames == frames_at_last_miss) host::idle();
  frames_at_last_miss = frames;
  return false;
}

bool bios_key_available(KeyPair* peek) {
  poll_and_check_break();
  return missed(take(peek, false));
}

KeyPair bios_read_key() {
  KeyPair key;
  for (;;) {
    poll_and_check_break();
    if (take(&key, true)) return key;
    host::idle();
  }
}

bool dos_key_waiting() {
  poll_and_check_break();
  return missed(second_pending || take(nullptr, false));
}

bool dos_key_waiting_while_busy() {
  poll_and_check_break();
  if (second_pending) return true;
  std::lock_guard<std::mutex> guard(lock);
  return head != tail;
}

std::uint8_t dos_read_key() {
  if (second_pending) {
    second_pending = false;
    return second_code;
  }
  const KeyPair key = bios_read_key();
  if (key.ch == 0) {
    second_pending = true;
    second_code = key.scan;
    return 0;
  }
  return key.ch;
}
