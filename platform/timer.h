// The stand-in interval timer (channel 0 of the PIT) and interrupt 8. The divisor
// written to ports 0x43/0x40 sets the tick period; every tick calls the routine
// vector 8 holds, on a thread of its own. The thread runs only while vector 8 holds
// a routine of the program, so nothing of the timer outlives its hook.
#pragma once

#include <cstdint>

#include "platform/doors.h"

// pit_input_hz, pit_divisor, pit_manual and pit_tick: doors.h (a host without a
// tick thread hands out the ticks).

// Interrupt vectors (DOS functions 35h and 25h). Vector 8 is the timer's; the
// others hold nothing.
using InterruptRoutine = void (*)();
InterruptRoutine dos_get_vector(int number);
void dos_set_vector(int number, InterruptRoutine routine);

// The routine of the machine's own BIOS, in vector 8 at power-on.
void bios_timer_routine();
std::uint32_t bios_timer_ticks();  // ticks the BIOS routine has counted

std::uint32_t pic_end_of_interrupts();  // 0x20 bytes written to port 0x20
