// TWIRLITE's console: text at a cursor that the program moves, the BIOS keyboard
// with the second code of a two-code key kept here, and Ctrl-Break.
//
// On a terminal the screen is addressed (clear, cursor moves). Otherwise standard
// output gets a plain transcript: a cursor move to another row starts a new line,
// and every text written appears, in order. Either way the text reaches standard
// output at most about 70 times a second (the VGA monitor's refresh, which no
// display here outpaces: the window shows at most 70 frames a second, the
// terminal picture 30), and in full before a key is waited for, before the mode
// switch of console_mode_text and when console_flush is called; so a readout
// written every frame costs the frame rate nothing.
#pragma once

#include <cstdint>

// Takes the screen as it is, switching to text mode first if it is in graphics,
// and installs the break routine: a break noticed at the next text output or key
// read empties the keyboard buffer, writes "^C" and a line end, and ends the
// program with exit code 255.
void console_start();

void console_clear();                    // empty screen, cursor at the top left
void console_goto(int column, int row);  // 1..80 and 1..25 from the top left
void console_write(const char* text);    // at the cursor, as it stands
void console_line_end();

// Is a key code waiting? The second code of a two-code key counts. Never waits.
bool console_key_pressed();
// One key code, waiting for one: a key without a character gives 0, and its
// second code at the next read.
std::uint8_t console_read_key();

// mode_text, with everything written so far shown first and the screen known to
// be empty after it.
void console_mode_text();

// Everything written so far reaches standard output now.
void console_flush();
