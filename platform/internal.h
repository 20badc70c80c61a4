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

// The empty text screen a mode set leaves: the terminal cleared, or on a transcript
// (standard output not a terminal) the line ended. No break is acted on here.
void clear_text_screen();

// Raised from a signal, the window or the terminal; acted on at the next key
// test, key read or console write, as DOS acts on a break.
void raise_break();
bool take_break();

}  // namespace machine
