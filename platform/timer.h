// The stand-in interval timer (channel 0 of the PIT) and interrupt 8. The divisor
// written to ports 0x43/0x40 sets the tick period; every tick calls the routine
// vector 8 holds, on a thread of its own. The thread runs only while vector 8 holds
// a routine of the program, so nothing of the timer outlives its hook.
#pragma once

#include <cstdint>

constexpr std::uint32_t pit_input_hz = 1193182;

// The divisor in force (65,536 for a written 0).
std::uint32_t pit_divisor();

// The routine of the machine's own BIOS, in vector 8 at power-on.
void bios_timer_routine();
std::uint32_t bios_timer_ticks();  // ticks the BIOS routine has counted

// For tests: stop the tick thread and deliver ticks by hand.
void pit_manual(bool manual);
void pit_tick();
std::uint32_t pic_end_of_interrupts();  // 0x20 bytes written to port 0x20
