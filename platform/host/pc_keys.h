// The PC keyboard's (scan code, character) pairs, US layout, which every key
// source of the host translates into.
#pragma once

#include <cstdint>

#include "platform/pc_types.h"

namespace pc_keys {

constexpr std::uint8_t scan_escape = 0x01;
constexpr std::uint8_t scan_backspace = 0x0E;
constexpr std::uint8_t scan_tab = 0x0F;
constexpr std::uint8_t scan_enter = 0x1C;
constexpr std::uint8_t scan_space = 0x39;
constexpr std::uint8_t scan_up = 0x48;
constexpr std::uint8_t scan_left = 0x4B;
constexpr std::uint8_t scan_right = 0x4D;
constexpr std::uint8_t scan_down = 0x50;
constexpr std::uint8_t scan_home = 0x47;
constexpr std::uint8_t scan_end = 0x4F;
constexpr std::uint8_t scan_page_up = 0x49;
constexpr std::uint8_t scan_page_down = 0x51;
constexpr std::uint8_t scan_insert = 0x52;
constexpr std::uint8_t scan_delete = 0x53;

// The pair for a character typed with its own key (Shift where the US layout needs
// it): 'a' -> (0x1E, 'a'), 'A' -> (0x1E, 'A'), '=' -> (0x0D, '='). Control
// characters 1..26 come as Ctrl+letter. Returns false for a byte no key types.
bool pair_for_char(unsigned char c, KeyPair* out);

// The character that the key typing c types with Shift (US layout): 'a' -> 'A',
// '1' -> '!', '/' -> '?'; c itself where Shift changes nothing.
char shifted(char c);

// The scan code of a letter key, 'a'..'z' or 'A'..'Z'; 0 for anything else.
std::uint8_t letter_scan(char letter);

// Alt+letter: 0 as the character, the letter's scan code.
KeyPair alt_letter(char letter);

// A key that types a character (plain: what it types on a US layout unshifted),
// with the modifiers held: Alt+letter, Ctrl+letter as control characters 1..26,
// Shift's character. False where the PC keyboard has no pair for it.
bool typing_key(char plain, bool shift, bool ctrl, bool alt, KeyPair* out);

// F1..F12: 0 as the character; F1..F10 are 0x3B..0x44, F11 0x85, F12 0x86.
KeyPair function_key(int n);

constexpr KeyPair key_escape{scan_escape, 27};
constexpr KeyPair key_enter{scan_enter, 13};
constexpr KeyPair key_backspace{scan_backspace, 8};
constexpr KeyPair key_tab{scan_tab, 9};
constexpr KeyPair key_space{scan_space, 32};
constexpr KeyPair key_up{scan_up, 0};
constexpr KeyPair key_down{scan_down, 0};
constexpr KeyPair key_left{scan_left, 0};
constexpr KeyPair key_right{scan_right, 0};

}  // namespace pc_keys
