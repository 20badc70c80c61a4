#include "platform/native/terminal.h"

#include <termios.h>
#include <unistd.h>

#include "platform/host/pc_keys.h"
#include "platform/doors.h"

namespace host {
namespace {

struct termios saved;
volatile bool raw_active = false;
bool taken = false;  // raw mode was set once: a stop and continue takes it again

void emit(std::vector<TermKey>& out, KeyPair pair) { out.push_back({TermKey::key, pair}); }

// The final letters that CSI (ESC [) and SS3 (ESC O) sequences share.
bool final_key(std::uint8_t b, KeyPair* out) {
  using namespace pc_keys;
  switch (b) {
    case 'A': *out = key_up; return true;
    case 'B': *out = key_down; return true;
    case 'C': *out = key_right; return true;
    case 'D': *out = key_left; return true;
    case 'H': *out = {scan_home, 0}; return true;
    case 'F': *out = {scan_end, 0}; return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': *out = function_key(b - 'P' + 1); return true;
    default: return false;
  }
}

void resume_raw();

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
void resume_raw() {
  if (!taken) return;
  if (!raw_active && ::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  take_raw();
}

}  // namespace

bool terminal_raw_mode() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  return take_raw();
}

void terminal_restore() {
  if (!raw_active) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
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
    if (n < static_cast<ssize_t>(sizeof chunk)) return;
  }
}

void EscapeDecoder::feed(std::uint8_t b, std::uint64_t now_ms, std::vector<TermKey>& out) {
  using namespace pc_keys;
  switch (state_) {
    case ground:
      if (b == 27) {
        state_ = escape;
        escape_at_ = now_ms;
      } else if (b == 3) {
        out.push_back({TermKey::brk, {}});
      } else {
        KeyPair pair;
        if (pair_for_char(b, &pair)) emit(out, pair);
      }
      return;
    case escape:
      if (b == '[') {
        state_ = csi;
        param_count_ = 0;
        params_[0] = 0;
      } else if (b == 'O') {
        state_ = ss3;
      } else if (b == 27) {
        emit(out, key_escape);  // the first of two Escapes stands alone
        escape_at_ = now_ms;
      } else {
        state_ = ground;
        if (letter_scan(static_cast<char>(b))) emit(out, alt_letter(static_cast<char>(b)));
        else {
          emit(out, key_escape);
          feed(b, now_ms, out);
        }
      }
      return;
    case ss3: {
      state_ = ground;
      KeyPair pair;
      if (b == 'M') emit(out, key_enter);  // keypad Enter
      else if (final_key(b, &pair)) emit(out, pair);
      return;
    }
    case console_fkey:
      state_ = ground;
      if (b >= 'A' && b <= 'E') emit(out, function_key(b - 'A' + 1));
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

void EscapeDecoder::finish_csi(std::uint8_t final_byte, std::vector<TermKey>& out) {
  using namespace pc_keys;
  KeyPair pair;
  if (final_key(final_byte, &pair)) {
    emit(out, pair);
    return;
  }
  if (final_byte != '~') return;
  switch (param_count_ ? params_[0] : 0) {
    case 1:
    case 7: emit(out, {scan_home, 0}); return;
    case 2: emit(out, {scan_insert, 0}); return;
    case 3: emit(out, {scan_delete, 0}); return;
    case 4:
    case 8: emit(out, {scan_end, 0}); return;
    case 5: emit(out, {scan_page_up, 0}); return;
    case 6: emit(out, {scan_page_down, 0}); return;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: emit(out, function_key(params_[0] - 10)); return;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: emit(out, function_key(params_[0] - 11)); return;
    case 23: emit(out, function_key(11)); return;
    case 24:
      // The second parameter is 1 + the modifiers (Shift 1, Alt 2, Ctrl 4).
      if (param_count_ >= 2 && params_[1] >= 1 && ((params_[1] - 1) & 4)) out.push_back({TermKey::pace, {}});
      else emit(out, function_key(12));
      return;
    default: return;
  }
}

void EscapeDecoder::tick(std::uint64_t now_ms, std::vector<TermKey>& out) {
  if (state_ == escape && now_ms - escape_at_ >= lone_escape_ms) {
    state_ = ground;
    emit(out, pc_keys::key_escape);
  }
}

}  // namespace host
