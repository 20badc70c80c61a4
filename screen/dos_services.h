// The DOS and keyboard access both programs use, in the shape the C library of
// the DOS compilers gave it.
#pragma once

#include <cstddef>

// Clear the text screen, cursor to the top left.
void clear_screen();
// Write text as it stands (never taken as a format).
void print_text(const char* text);
// printf-style, with a format of the program's own; the arguments are data.
void print_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// DOS 0Bh and 07h: test for a waiting key code, read one without echo.
bool key_waiting();
int read_key();

void* take_memory(std::size_t bytes);
// What the programs do when DOS cannot give a block: back to text mode, and the
// program ends with out_of_memory_exit and no word.
void* take_memory_or_end(std::size_t bytes);
inline constexpr int out_of_memory_exit = 71;
void give_memory(void* block);

[[noreturn]] void end_program(int code);
