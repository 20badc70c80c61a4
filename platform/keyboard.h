// The BIOS keyboard buffer of (scan code, character) pairs and the two ways the
// programs read it: DOS functions 0Bh/07h, and BIOS int 16h functions 01h/00h.
#pragma once

#include <cstdint>

#include "platform/doors.h"

// The keyboard side: a key press arrives through bios_keyboard_store (doors.h).
int bios_keyboard_free();  // room left in the buffer
void bios_keyboard_flush();

// int 16h, AH = 01h: is a pair waiting? Never waits, never takes it.
bool bios_key_available(KeyPair* peek = nullptr);
// int 16h, AH = 00h: takes the next pair, waiting for one.
KeyPair bios_read_key();

// DOS function 0Bh: is a key code waiting? The second code of a two-code key counts.
bool dos_key_waiting();
// The same look taken by a program that is busy, not waiting for a key (the lab while
// an engine draws): an empty keyboard from which no key can come any more does not end
// the run here, or it would end at whatever point of the pass the look fell; the
// program's own next key test ends it.
bool dos_key_waiting_while_busy();
// DOS function 07h: one code without echo, waiting for one. A key without a
// character gives 0 now and its scan code at the next call.
std::uint8_t dos_read_key();
