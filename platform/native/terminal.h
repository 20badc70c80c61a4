// The terminal as a keyboard: raw mode while the program runs, and a decoder from
// the bytes a terminal sends to PC key pairs.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/key_event.h"

namespace host {

// Puts standard input in raw mode (no echo, no line editing, Enter as 13) when it
// is a terminal and this process is in its foreground; signals stay on, so Ctrl-C
// still arrives as SIGINT. In the background the terminal is left alone (false),
// or, for a display that draws in it, the wait for the foreground is said once on
// standard error and waited out. Returns false when standard input is not a
// terminal. The terminal is put back on every way out of the process.
bool terminal_raw_mode(bool wait_for_foreground);
// Standard input is a terminal and this process's group is its foreground.
bool terminal_in_foreground();
// Puts the terminal back as it was found. Safe in a signal handler.
void terminal_restore();
// Reads what the terminal has sent without waiting; appends the bytes.
void terminal_read(std::vector<std::uint8_t>& bytes);
bool terminal_input_active();

// A pure state machine over bytes and the time they came: a lone Escape is told
// from the start of a sequence by the gap after it. CSI (ESC [) and SS3 (ESC O)
// forms are both read; ESC followed by a letter is Alt+letter. An application
// program command of the graphics protocol (ESC _ G ... ESC \: its answers) is passed over; ESC _
// followed by anything else is Escape and what follows, as any ESC before a non-letter. Each key comes out
// as key_event makes it (Ctrl-C the break, Ctrl+F12 the pace).
class EscapeDecoder {
 public:
  static constexpr std::uint64_t lone_escape_ms = 40;
  static constexpr std::uint64_t command_string_ms = 1000;
  void feed(std::uint8_t byte, std::uint64_t now_ms, std::vector<KeyEvent>& out);
  // Called when no byte came: an Escape left waiting long enough is a lone Escape.
  void tick(std::uint64_t now_ms, std::vector<KeyEvent>& out);

 private:
  void finish_csi(std::uint8_t final_byte, std::vector<KeyEvent>& out);
  enum State {
    ground,
    escape,
    csi,
    ss3,
    console_fkey,
    command_start,
    command_string,
    command_string_end
  } state_ = ground;
  std::uint64_t escape_at_ = 0;
  int params_[4] = {0, 0, 0, 0};
  int param_count_ = 0;
};

}  // namespace host
