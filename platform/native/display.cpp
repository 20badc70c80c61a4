/*
 * Passes the newest frame between threads through one slot: put overwrites it, take copies it out.
 */
#include "platform/native/display.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace host {

void Display::wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void FrameMailbox::start(bool black_first, std::size_t frame_bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  stopped_ = false;
  fresh_ = black_first;
  frame_.assign(frame_bytes, 0);
  if (black_first) std::memset(dac_, 0, sizeof dac_);
}

void FrameMailbox::put(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) {
  tell([&] {
    // Reads as many bytes as start was given, whatever frame holds.
    std::memcpy(frame_.data(), frame, frame_.size());
    std::memcpy(dac_, dac, sizeof dac_);
    fresh_ = true;
  });
}

bool FrameMailbox::take(std::vector<std::uint8_t>& frame, std::uint8_t (*dac)[3]) {
  if (!fresh_) return false;
  // Copied, not moved: again may offer it once more, and put relies on its size.
  frame = frame_;
  std::memcpy(dac, dac_, sizeof dac_);
  fresh_ = false;
  return true;
}

}  // namespace host
