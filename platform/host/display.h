// A display shows the frame buffer through the DAC while the machine is in mode
// 13h. The host chooses one at start-up: a real window, the terminal, or none.
#pragma once

#include <cstdint>
#include <memory>

namespace host {

class Display {
 public:
  virtual ~Display() = default;
  // Mode 13h set: show a black screen. False when this display cannot open here.
  virtual bool open() = 0;
  // Mode 3 set, or the process ends.
  virtual void close() = 0;
  // A frame to show; the host calls this at most max_rate_hz() times a second.
  virtual void show(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) = 0;
  // Window or terminal events: keys go into the BIOS buffer.
  virtual void pump() {}
  // Waits up to ms for an event of this display; used while the program waits for a key.
  virtual void wait(int ms);
  virtual int max_rate_hz() const { return 70; }
  virtual const char* name() const = 0;
};

std::unique_ptr<Display> make_none_display();
std::unique_ptr<Display> make_sdl_display();
// The frame drawn in the terminal itself; nullptr where that is not built.
std::unique_ptr<Display> make_term_display();

}  // namespace host
