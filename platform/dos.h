// What the stand-in DOS offers: files, memory, console output, program end, the
// break handler, interrupt vectors, and the class of floating-point unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/timer.h"

// Files. A directory cannot be opened, as under DOS. Returns a handle, or -1 with
// dos_error() telling why (2 file not found, 3 path not found, 5 access denied).
enum class OpenMode { read, read_write };
int dos_open(const char* name, OpenMode mode);
// Each returns -1 on failure (dos_error() tells why). One read call delivers up to
// count bytes; fewer only at the end of the file.
long dos_seek(int handle, long position);
long dos_read(int handle, void* buffer, std::size_t count);
int dos_close(int handle);
int dos_error();

// Memory: blocks of up to 64,000 bytes from a pool of TWIRL_MEMORY bytes.
void* dos_allocate(std::size_t bytes);  // nullptr when the pool cannot give it
void dos_free(void* block);
std::size_t dos_largest_free();

// Console output on standard output. The text is never taken as a format; a
// transcript gets it as it stands, a terminal as text::shown_on_terminal makes it.
void dos_write(const char* text);
void dos_clear_screen();  // the cursor goes to the top left
// A terminal that can be addressed: cursor moves, clearing. False for a pipe or file.
bool dos_console_is_terminal();
void dos_move_cursor(int column, int row);  // both counted from 1
void dos_flush();

// Program end: every exit action runs, then the process ends with the code.
[[noreturn]] void dos_exit(int code);

// The break (Ctrl-C, Ctrl-Break, SIGINT) is acted on at the next key test, key
// read or console write by calling the break routine (interrupt 23h), which by
// default writes "^C" and a line break and ends the program with code 255.
using BreakRoutine = void (*)();
void dos_set_break_routine(BreakRoutine routine);
BreakRoutine dos_default_break_routine();
void dos_break();  // runs the installed routine now
// Runs the break routine if a break is waiting; for console layers of their own.
void dos_check_break();

// Interrupt vectors (DOS functions 35h and 25h): dos_get_vector and dos_set_vector,
// in timer.h with the only vector the machine models, the timer's.

// 0 none, 1 8087, 2 80287, 3 80387 or later; found once at start.
int fpu_class();
