// I/O ports of the stand-in PC: the VGA DAC and Miscellaneous Output register,
// the interval timer and the master interrupt controller.
#pragma once

#include <cstdint>
#include <vector>

void outp(std::uint16_t port, std::uint8_t value);
std::uint8_t inp(std::uint16_t port);

// What was written to the ports, in order, for tests. Off until asked for, since
// the timer's end-of-interrupt writes would otherwise grow it for ever.
struct PortWrite {
  std::uint16_t port;
  std::uint8_t value;
};
void port_log_start();
std::vector<PortWrite> port_log_take();  // returns the log and stops logging
