// The frame-rate timer: the interval timer sped up to about 100 Hz, and a handler
// on interrupt 8 that raises second_flag at every hundredth interrupt.
#pragma once

#include <atomic>
#include <cstdint>

// Raised by the handler, tested and cleared by the loop, one access each time.
extern std::atomic<std::int16_t> second_flag;

void change_timer();   // last step of start-up
void restore_timer();  // first step of shutdown
void timerhandler();   // interrupt 8 while hooked; never called by the program

// True between change_timer and restore_timer, so a break can unhook first.
bool timer_hooked();
