// The I/O port bus of the stand-in PC. The devices on it (the VGA's DAC and
// Miscellaneous Output register, the interval timer, the master interrupt
// controller) attach their own handlers.
#pragma once

#include <cstdint>
#include <vector>

void outp(std::uint16_t port, std::uint8_t value);
std::uint8_t inp(std::uint16_t port);  // 0xFF where no device answers

// A device answers for the ports first..last: the bus knows no device, each puts
// itself on it as it is linked in (read nullptr: the device is written only).
using PortWriter = void (*)(std::uint16_t port, std::uint8_t value);
using PortReader = std::uint8_t (*)(std::uint16_t port);
bool port_attach(std::uint16_t first, std::uint16_t last, PortWriter write, PortReader read);

// What was written to the ports, in order, for tests. Off until asked for, since
// the timer's end-of-interrupt writes would otherwise grow it for ever.
struct PortWrite {
  std::uint16_t port;
  std::uint8_t value;
};
void port_log_start();
std::vector<PortWrite> port_log_take();  // returns the log and stops logging
