#include "twirlite/runtime_error.h"

#include <cstdint>
#include <cstdio>

#include "platform/dos.h"
#include "twirlite/console.h"

// Where the program image starts, so the reported place is the same in every run
// whatever address the loader chose.
extern "C" const char __executable_start[] __attribute__((weak));

namespace {

// The place of the call as segment:offset of the program image: the upper and the
// lower 16 bits of its distance from the image's start.
void code_location(const void* at, unsigned& segment, unsigned& offset) {
  auto place = reinterpret_cast<std::uintptr_t>(at);
  if (__executable_start) place -= reinterpret_cast<std::uintptr_t>(__executable_start);
  segment = static_cast<unsigned>((place >> 16) & 0xFFFF);
  offset = static_cast<unsigned>(place & 0xFFFF);
}

}  // namespace

void runtime_error_stop(int number) {
  unsigned segment = 0, offset = 0;
  code_location(__builtin_return_address(0), segment, offset);
  // What the console still holds comes first, so the report follows the last
  // readout as it would on the screen.
  console_flush();
  char line[48];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\n", number, segment, offset);
  dos_write(line);
  dos_exit(number);
}
