#include "platform/native/terminal.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/doors.h"

namespace host {
namespace {

struct termios saved;
volatile bool raw_active = false;
bool taken = false;  // raw mode was set once: a stop and continue takes it again
bool waits = false;  // for the foreground, drawing in the terminal; else left alone in the background

using pc_keys::Named;

void emit(std::vector<KeyEvent>& out, const Press& press) {
  const KeyEvent e = key_event(press);
  if (e.kind != KeyEvent::none) out.push_back(e);
}

// The final letters that CSI (ESC [) and SS3 (ESC O) sequences share.
bool final_key(std::uint8_t b, Press* out) {
  switch (b) {
    case 'A': *out = Press::of(Named::up); return true;
    case 'B': *out = Press::of(Named::down); return true;
    case 'C': *out = Press::of(Named::right); return true;
    case 'D': *out = Press::of(Named::left); return true;
    case 'H': *out = Press::of(Named::home); return true;
    case 'F': *out = Press::of(Named::end); return true;
    case 'P':
    case 'Q':
    case 'R':
    // The four letters are consecutive: R gives 3, so F3.
    case 'S': *out = Press::fkey(b - 'P' + 1); return true;
    default: return false;
  }
}

void resume_raw();

// Needs saved filled in first. With VMIN and VTIME both 0 a read returns at once even when no byte
// waits, which terminal_read relies on. ISIG is left alone, so Ctrl-C still raises its signal. The
// exit actions are registered through a static, once, however often a continue comes back here.
bool take_raw() {
  struct termios raw = saved;
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~(ICRNL | INLCR | IXON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  raw_active = true;
  taken = true;
  // A raw terminal must never outlive the process, however it ends.
  static const bool restored_at_exit = (program_end::at_exit(terminal_restore, terminal_restore, resume_raw), true);
  (void)restored_at_exit;
  return true;
}

// Continued after a stop that gave the terminal back (Ctrl-Z, then fg): as it is
// now is how it is to be left. After SIGSTOP it was never given back.
// Continued in the background (bg) without drawing in the terminal: the terminal
// is the shell's; a later fg continues the program again and takes it then.
void resume_raw() {
  if (!taken) return;
  if (!waits && !terminal_in_foreground()) return;
  if (!raw_active && ::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  take_raw();
}

}  // namespace

bool terminal_in_foreground() {
  if (!::isatty(STDIN_FILENO)) return false;
  const pid_t group = ::tcgetpgrp(STDIN_FILENO);
  return group > 0 && group == ::getpgrp();
}

bool terminal_raw_mode(bool wait_for_foreground) {
  if (!::isatty(STDIN_FILENO)) return false;
  waits = wait_for_foreground;
  if (!terminal_in_foreground()) {
    // Setting a mode from the background stops the process (SIGTTOU): a program
    // that does not draw in the terminal leaves it alone; one that does waits,
    // as a job brought to the front by fg.
    if (!wait_for_foreground) return false;
    std::fprintf(stderr, "%s: in the background; waiting for the terminal (fg brings the program to it)\n",
                 program_invocation_short_name);
    while (!terminal_in_foreground()) {
      if (::tcgetpgrp(STDIN_FILENO) < 0) return false;  // the terminal has gone
      ::usleep(50000);
    }
  }
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  return take_raw();
}

void terminal_restore() {
  if (!raw_active) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  // Cleared last: a signal handler that cuts in before this restores a second time, which does no
  // harm, rather than not at all.
  raw_active = false;
}

bool terminal_input_active() { return raw_active; }

void terminal_read(std::vector<std::uint8_t>& bytes) {
  if (!raw_active) return;
  std::uint8_t chunk[64];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) return;
    bytes.insert(bytes.end(), chunk, chunk + n);
    // A short read means the input is drained; a full chunk may have more behind it. 130 bytes
    // come as 64, 64 and 2.
    if (n < static_cast<ssize_t>(sizeof chunk)) return;
  }
}

void EscapeDecoder::feed(std::uint8_t b, std::uint64_t now_ms, std::vector<KeyEvent>& out) {
  switch (state_) {
    case ground:
      if (b == 27) {
        state_ = escape;
        escape_at_ = now_ms;
      } else {
        emit(out, Press::typed(static_cast<char>(b)));  // 3, Ctrl-C, is the break
      }
      return;
    case escape:
      if (b == '[') {
        state_ = csi;
        param_count_ = 0;
        params_[0] = 0;
      } else if (b == 'O') {
        state_ = ss3;
      } else if (b == '_') {
        state_ = command_start;
        escape_at_ = now_ms;
      } else if (b == 27) {
        emit(out, Press::of(Named::escape));  // the first of two Escapes stands alone
        escape_at_ = now_ms;
      } else {
        state_ = ground;
        if (pc_keys::letter_scan(static_cast<char>(b))) {
          const char letter = static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
          emit(out, Press::key(letter).held(false, false, true));
        } else {
          emit(out, Press::of(Named::escape));
          feed(b, now_ms, out);
        }
      }
      return;
    case ss3: {
      state_ = ground;
      Press press;
      if (b == 'M') emit(out, Press::of(Named::enter));  // keypad Enter
      else if (final_key(b, &press)) emit(out, press);
      return;
    }
    case command_start:
      // Only the graphics protocol's answers are passed over; anything else was typed.
      if (b == 'G') {
        state_ = command_string;
        return;
      }
      state_ = ground;
      emit(out, Press::of(Named::escape));
      emit(out, Press::typed('_'));
      feed(b, now_ms, out);
      return;
    case command_string:
      // A graphics answer come late: up to the string terminator, ESC \.
      if (b == 27) state_ = command_string_end;
      return;
    case command_string_end: state_ = b == '\\' ? ground : command_string; return;
    case console_fkey:
      state_ = ground;
      if (b >= 'A' && b <= 'E') emit(out, Press::fkey(b - 'A' + 1));
      return;
    case csi:
      if (b >= '0' && b <= '9') {
        if (param_count_ == 0) param_count_ = 1;
        int& p = params_[param_count_ - 1];
        if (p < 1000) p = p * 10 + (b - '0');
      } else if (b == ';') {
        if (param_count_ == 0) param_count_ = 1;
        if (param_count_ < 4) params_[param_count_++] = 0;
      } else if (b == '[' && param_count_ == 0) {
        // The Linux console's F1..F5: ESC [ [ A .. E.
        state_ = console_fkey;
        return;
      } else if (b >= 0x40 && b <= 0x7E) {
        state_ = ground;
        finish_csi(b, out);
      } else if (b < 0x20 || b > 0x7E) {
        state_ = ground;  // not a sequence after all; drop it
      }
      return;
  }
}

void EscapeDecoder::finish_csi(std::uint8_t final_byte, std::vector<KeyEvent>& out) {
  Press press;
  // Parameters are not looked at for letter finals, so ESC [ 1 ; 5 C is a plain right arrow.
  if (final_key(final_byte, &press)) {
    emit(out, press);
    return;
  }
  if (final_byte != '~') return;
  switch (param_count_ ? params_[0] : 0) {
    case 1:
    case 7: emit(out, Press::of(Named::home)); return;
    case 2: emit(out, Press::of(Named::insert)); return;
    case 3: emit(out, Press::of(Named::del)); return;
    case 4:
    case 8: emit(out, Press::of(Named::end)); return;
    case 5: emit(out, Press::of(Named::page_up)); return;
    case 6: emit(out, Press::of(Named::page_down)); return;
    case 11:
    case 12:
    case 13:
    case 14:
    // The codes skip 16 and 22, hence the two offsets: 15 - 10 is F5, 17 - 11 is F6.
    case 15: emit(out, Press::fkey(params_[0] - 10)); return;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: emit(out, Press::fkey(params_[0] - 11)); return;
    case 23: emit(out, Press::fkey(11)); return;
    case 24: {
      // The second parameter is 1 + the modifiers (Shift 1, Alt 2, Ctrl 4).
      const int held = param_count_ >= 2 && params_[1] >= 1 ? params_[1] - 1 : 0;
      emit(out, Press::fkey(12).held(held & 1, held & 4, held & 2));
      return;
    }
    default: return;
  }
}

void EscapeDecoder::tick(std::uint64_t now_ms, std::vector<KeyEvent>& out) {
  // An answer comes whole in far less; this was typed, and is passed over with it.
  if ((state_ == command_string || state_ == command_string_end) && now_ms - escape_at_ >= command_string_ms)
    state_ = ground;
  // ESC _ and nothing after it: Escape and the underscore, typed together (Alt+_).
  if (state_ == command_start && now_ms - escape_at_ >= lone_escape_ms) {
    state_ = ground;
    emit(out, Press::of(Named::escape));
    emit(out, Press::typed('_'));
  }
  if (state_ == escape && now_ms - escape_at_ >= lone_escape_ms) {
    state_ = ground;
    emit(out, Press::of(Named::escape));
  }
}

}  // namespace host
