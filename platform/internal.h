// How the parts of the stand-in machine reach each other. Nothing outside
// platform/ includes this.
#pragma once

#include <cstdint>

namespace machine {

// VGA side of the port bus.
void vga_port_write(std::uint16_t port, std::uint8_t value);
std::uint8_t vga_port_read(std::uint16_t port);

// Interval timer and interrupt controller side of the port bus.
void pit_port_write(std::uint16_t port, std::uint8_t value);
void pic_port_write(std::uint16_t port, std::uint8_t value);
std::uint8_t pic_port_read(std::uint16_t port);

// On a transcript (standard output not a terminal) a screen clear ends the line.
void console_new_page();

// Stops the tick thread, whatever vector 8 holds. Run on every way out.
void timer_shutdown();

// Raised from a signal, the window or the terminal; acted on at the next key
// test, key read or console write, as DOS acts on a break.
void raise_break();
bool take_break();

}  // namespace machine
