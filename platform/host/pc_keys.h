// The PC keyboard's (scan code, character) pairs, US layout, which every key
// source of the host translates into.
#pragma once

#include <cstdint>

#include "platform/pc_types.h"

namespace pc_keys {

// The keys the sources name rather than type: each source's names (SDL's scan
// codes, a terminal's sequences, the page's codes, the key script's words) lead here.
enum class Named : std::uint8_t {
  escape,
  enter,
  backspace,
  tab,
  space,
  up,
  down,
  left,
  right,
  home,
  end,
  page_up,
  page_down,
  insert,
  del
};

// Their pairs, in the order of Named.
constexpr KeyPair named_pairs[] = {
    {0x01, 27}, {0x1C, 13}, {0x0E, 8}, {0x0F, 9}, {0x39, 32}, {0x48, 0}, {0x50, 0}, {0x4B, 0},
    {0x4D, 0},  {0x47, 0},  {0x4F, 0}, {0x49, 0}, {0x51, 0},  {0x52, 0}, {0x53, 0},
};
constexpr KeyPair pair_of(Named key) { return named_pairs[static_cast<int>(key)]; }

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

}  // namespace pc_keys
