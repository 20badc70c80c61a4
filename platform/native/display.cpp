#include "platform/native/display.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace host {

void Display::wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void FrameMailbox::start(bool black_first) {
  std::lock_guard<std::mutex> guard(lock_);
  stopped_ = false;
  fresh_ = black_first;
  if (black_first) {
    std::memset(frame_, 0, sizeof frame_);
    std::memset(dac_, 0, sizeof dac_);
  }
}

void FrameMailbox::put(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) {
  tell([&] {
    std::memcpy(frame_, frame, sizeof frame_);
    std::memcpy(dac_, dac, sizeof dac_);
    fresh_ = true;
  });
}

bool FrameMailbox::take(std::uint8_t* frame, std::uint8_t (*dac)[3]) {
  if (!fresh_) return false;
  std::memcpy(frame, frame_, sizeof frame_);
  std::memcpy(dac, dac_, sizeof dac_);
  fresh_ = false;
  return true;
}

}  // namespace host
