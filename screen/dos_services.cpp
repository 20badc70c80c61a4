/*
 * Passes text, keyboard, memory and exit requests on to the dos_ calls, adding only two-pass
 * formatting and an allocation that ends the program on failure.
 */
#include "screen/dos_services.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/keyboard.h"
#include "screen/video.h"

void clear_screen() { dos_clear_screen(); }

void print_text(const char* text) { dos_write(text); }

void print_format(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A file name as typed can be as long as the system allows, so size the text.
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The extra byte is the string's own terminator: "abc" measures 3, so vsnprintf gets 4. A
  // negative length leaves text empty.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  dos_write(text.c_str());
}

bool key_waiting() { return dos_key_waiting(); }
int read_key() { return dos_read_key(); }

void* take_memory(std::size_t bytes) { return dos_allocate(bytes); }

void* take_memory_or_end(std::size_t bytes) {
  void* block = take_memory(bytes);
  if (!block) {
    // Must precede end_program, which does not return; callers therefore never receive null.
    mode_text();
    end_program(out_of_memory_exit);
  }
  return block;
}
void give_memory(void* block) { dos_free(block); }

void end_program(int code) { dos_exit(code); }
