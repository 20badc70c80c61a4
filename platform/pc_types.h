// The plain types of the PC that the machine and its hosts both speak: the two codes
// of a key, the DAC's colour components as the monitor sees them, and what the program's
// loop runs. Nothing here calls anything.
#pragma once

#include <cstdint>

struct KeyPair {
  std::uint8_t scan;
  std::uint8_t ch;  // 0 for a key without a character (arrows, F-keys, Alt+letter)
};

// Display component of 6 bits as 8 bits, as the monitor sees it.
constexpr std::uint8_t dac_to_8bit(std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// What the program's loop runs from now on, for the titles and the pace: the names shown,
// and the facts the pace takes of them.
struct RunStatus {
  const char* engine = nullptr;  // nullptr: the loop has not begun
  const char* filter = nullptr;  // nullptr: none
  // Frames a second the engine ran at on the 486 that TWIRL_PACE=486 stands for; 0 for one
  // it never ran (one of the user's own).
  double engine_fps_486 = 0;
  // How much longer the filter makes a pass, until the host has measured it; 1 for none.
  double filter_cost = 1;
};
