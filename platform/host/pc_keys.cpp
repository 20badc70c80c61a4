/*
 * Translates characters, letters and function keys into (scan code, character) pairs. The rows
 * table serves both directions of use: pair_for_char searches it for a character's key, and
 * shifted uses it to go from a key's plain character to its shifted one. typing_key applies the
 * modifiers first and then relies on these lookups.
 */
#include "platform/host/pc_keys.h"

#include <cstring>
#include <initializer_list>

namespace pc_keys {
namespace {

// Scan codes of the main block, US layout: each row lists the unshifted and the
// shifted character of consecutive keys from the row's first scan code.
struct Row {
  std::uint8_t first_scan;
  const char* plain;
  const char* shifted;
};
// A character's index is its offset from first_scan, so 'e' at index 2 of the second row gives
// 0x12. Both strings of a row must line up, since shifted reads one with the other's index.
constexpr Row rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

}  // namespace

bool pair_for_char(unsigned char c, KeyPair* out) {
  switch (c) {
    case 27: *out = pair_of(Named::escape); return true;
    case 13:
    case 10: *out = pair_of(Named::enter); return true;
    case 8:
    case 127: *out = pair_of(Named::backspace); return true;
    case 9: *out = pair_of(Named::tab); return true;
    case 32: *out = pair_of(Named::space); return true;
    default: break;
  }
  // The switch has already taken 8, 9, 10 and 13 as named keys. Of the rest, 3 becomes the scan
  // code of 'c', 0x2E, with character 3.
  if (c >= 1 && c <= 26) {
    *out = {letter_scan(static_cast<char>('a' + c - 1)), c};
    return true;
  }
  for (const Row& row : rows) {
    for (const char* set : {row.plain, row.shifted}) {
      const char* at = std::strchr(set, c);
      // strchr also finds the closing zero of a string, so c must be ruled out as 0.
      if (c != 0 && at) {
        *out = {static_cast<std::uint8_t>(row.first_scan + (at - set)), c};
        return true;
      }
    }
  }
  return false;
}

char shifted(char c) {
  for (const Row& row : rows)
    if (const char* at = std::strchr(row.plain, c); c != 0 && at) return row.shifted[at - row.plain];
  return c;
}

std::uint8_t letter_scan(char letter) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  if (letter < 'a' || letter > 'z') return 0;
  KeyPair pair{};
  // pair_for_char calls back here only for 1..26, and a letter lies above that, so the two do not
  // recurse endlessly.
  pair_for_char(static_cast<unsigned char>(letter), &pair);
  return pair.scan;
}

KeyPair alt_letter(char letter) { return {letter_scan(letter), 0}; }

bool typing_key(char plain, bool shift, bool ctrl, bool alt, KeyPair* out) {
  const bool letter = plain >= 'a' && plain <= 'z';
  if (alt && letter) {
    *out = alt_letter(plain);
    return true;
  }
  if (ctrl && letter) return pair_for_char(static_cast<unsigned char>(plain - 'a' + 1), out);
  return pair_for_char(static_cast<unsigned char>(shift ? shifted(plain) : plain), out);
}

// Expects 1..12, which program_key checks beforehand; anything outside 1..11 gets F12's code.
KeyPair function_key(int n) {
  if (n >= 1 && n <= 10) return {static_cast<std::uint8_t>(0x3A + n), 0};
  return {static_cast<std::uint8_t>(n == 11 ? 0x85 : 0x86), 0};
}

}  // namespace pc_keys
