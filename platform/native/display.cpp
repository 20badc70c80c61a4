#include "platform/native/display.h"

#include <chrono>
#include <thread>

#include "platform/vga.h"

namespace host {

void Display::wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bmp8::Colours shown_colours(const std::uint8_t (*dac)[3]) {
  bmp8::Colours c;
  for (int n = 0; n < 256; ++n)
    for (int k = 0; k < 3; ++k) c[3 * n + k] = dac_to_8bit(dac[n][k]);
  return c;
}

}  // namespace host
