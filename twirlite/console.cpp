#include "twirlite/console.h"

#include <chrono>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "screen/video.h"

namespace {

using clock = std::chrono::steady_clock;
// The VGA monitor refreshes 70 times a second: text changing faster is never seen.
constexpr clock::duration refresh_period = std::chrono::microseconds(1000000 / 70);
clock::time_point last_refresh{};

// The screen of the BIOS text mode.
constexpr int columns = 80;
constexpr int rows = 25;

bool terminal = false;

// Text in the order written, not yet handed to DOS: the whole transcript, or on a
// terminal what is written before the cursor is first moved.
std::string pending;

// Transcript: the row the text goes to, and whether the line is still empty.
int transcript_row = 1;
bool line_start = true;

// Terminal, once the cursor has been moved: the text goes into a model of the
// screen, and a refresh sends only the cells that differ from what was last
// sent, so a readout rewritten at a thousand frames a second costs the terminal
// the digits that changed, seventy times a second.
bool placed = false;
char cells[rows][columns];  // 0: never written, left as the terminal has it
char shown[rows][columns];  // 0: not known what the terminal holds there
int cursor_column = 1, cursor_row = 1;
clock::time_point last_full_send{};

bool have_second = false;
std::uint8_t second_code = 0;

void forget_screen() {
  placed = false;
  std::memset(cells, 0, sizeof cells);
  std::memset(shown, 0, sizeof shown);
  cursor_column = cursor_row = 1;
  transcript_row = 1;
  line_start = true;
}

// Each send is marked done only after DOS has it: a break acted on inside the
// write sends it again, followed by "^C", and ends the program there.
void send_pending() {
  if (pending.empty()) return;
  dos_write(pending.c_str());
  pending.clear();
}

bool changed(int r, int c) { return cells[r][c] != 0 && cells[r][c] != shown[r][c]; }

void send_cells() {
  if (!placed) return;
  // Once a second everything placed is sent again, whatever the terminal is
  // thought to hold: something else may have written over it meanwhile.
  const clock::time_point now = clock::now();
  if (now - last_full_send >= std::chrono::seconds(1)) {
    std::memset(shown, 0, sizeof shown);
    last_full_send = now;
  }
  for (int r = 0; r < rows; ++r) {
    int c = 0;
    while (c < columns) {
      if (!changed(r, c)) {
        ++c;
        continue;
      }
      const int from = c;
      while (c < columns && changed(r, c)) ++c;
      const std::string run(&cells[r][from], static_cast<std::size_t>(c - from));
      dos_move_cursor(from + 1, r + 1);
      dos_write(run.c_str());
      std::memcpy(&shown[r][from], run.data(), run.size());
    }
  }
  dos_move_cursor(cursor_column, cursor_row);
  dos_flush();
}

void refresh() {
  // A break waiting now is acted on before anything is sent, so "^C" follows
  // all of it.
  dos_check_break();
  send_pending();
  send_cells();
  last_refresh = clock::now();
}

void refresh_when_due() {
  if (clock::now() - last_refresh >= refresh_period) refresh();
}

void put_cell(char ch) {
  if (cursor_column <= columns && cursor_row <= rows) cells[cursor_row - 1][cursor_column - 1] = ch;
  // The BIOS moves to the next row after the last column.
  if (++cursor_column > columns && cursor_row < rows) {
    cursor_column = 1;
    ++cursor_row;
  }
}

void new_row() {
  cursor_column = 1;
  if (cursor_row < rows) ++cursor_row;
}

void console_break() {
  have_second = false;
  bios_keyboard_flush();
  console_write("^C");
  console_line_end();
  refresh();
  dos_exit(255);
}

}  // namespace

void console_start() {
  terminal = dos_console_is_terminal();
  if (bios_video_mode() != 0x03) mode_text();
  forget_screen();
  dos_set_break_routine(console_break);
}

void console_clear() {
  dos_check_break();
  refresh();
  dos_clear_screen();
  forget_screen();
}

void console_goto(int column, int row) {
  dos_check_break();
  // A place off the screen is ignored, as the BIOS text screen has no such cell.
  if (column < 1 || column > columns || row < 1 || row > rows) return;
  if (terminal) {
    if (!placed) {
      // From here on the screen is addressed: what went before goes out first.
      refresh();
      placed = true;
    }
    cursor_column = column;
    cursor_row = row;
    return;
  }
  if (row != transcript_row && !line_start) {
    pending += '\n';
    line_start = true;
  }
  transcript_row = row;
}

void console_write(const char* text) {
  dos_check_break();
  if (!*text) return;
  if (placed) {
    for (const char* p = text; *p; ++p) {
      if (*p == '\n') new_row();
      else put_cell(*p);
    }
  } else {
    pending += text;
    for (const char* p = text; *p; ++p)
      if (*p == '\n') ++transcript_row;
    line_start = pending.back() == '\n';
  }
  refresh_when_due();
}

void console_line_end() {
  dos_check_break();
  if (placed) {
    new_row();
  } else {
    pending += '\n';
    ++transcript_row;
    line_start = true;
  }
  refresh_when_due();
}

bool console_key_pressed() {
  if (have_second) {
    dos_check_break();
    return true;
  }
  return bios_key_available();
}

std::uint8_t console_read_key() {
  dos_check_break();
  if (have_second) {
    have_second = false;
    return second_code;
  }
  // About to wait: the person must see what has been written.
  if (!bios_key_available()) refresh();
  const KeyPair key = bios_read_key();
  if (key.ch == 0) {
    have_second = true;
    second_code = key.scan;
  }
  return key.ch;
}

void console_mode_text() {
  refresh();
  mode_text();
  forget_screen();
}

void console_flush() { refresh(); }
