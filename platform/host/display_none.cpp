#include <chrono>
#include <thread>

#include "platform/host/display.h"

namespace host {

void Display::wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {

// Keeps no picture: the frame buffer, the DAC and the captures are all there is.
class NoneDisplay final : public Display {
 public:
  bool open() override { return true; }
  void close() override {}
  void show(const std::uint8_t*, const std::uint8_t (*)[3]) override {}
  const char* name() const override { return "none"; }
};

}  // namespace

std::unique_ptr<Display> make_none_display() { return std::make_unique<NoneDisplay>(); }

}  // namespace host
