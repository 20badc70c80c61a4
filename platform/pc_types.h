// The plain types of the PC that the machine and its hosts both speak: the two codes
// of a key, and the DAC's colour components as the monitor sees them. Nothing here
// calls anything.
#pragma once

#include <cstdint>

struct KeyPair {
  std::uint8_t scan;
  std::uint8_t ch;  // 0 for a key without a character (arrows, F-keys, Alt+letter)
};

// Display component of 6 bits as 8 bits, as the monitor sees it.
constexpr std::uint8_t dac_to_8bit(std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }
