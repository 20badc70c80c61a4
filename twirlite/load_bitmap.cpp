#include "twirlite/load_bitmap.h"

#include <cstdint>
#include <cstring>

#include "bmp/bmp_file.h"
#include "frame/frame.h"
#include "image/load_test_image.h"
#include "platform/dos.h"
#include "twirlite/heap.h"
#include "twirlite/runtime_error.h"

namespace {

constexpr long colour_table_offset = bmp8::palette_offset;
constexpr std::size_t colour_table_bytes = 1024;

// Read fault, for a failure that DOS gave no number for.
constexpr int disk_read_error = 100;

[[noreturn]] void file_error() {
  const int number = dos_error();
  runtime_error_stop(number != 0 ? number : disk_read_error);
}

}  // namespace

bool LoadBitmap(const char* name) {
  // Read only: nothing is ever written to the picture, so a picture that may not
  // be written is still a picture.
  const int bmp = dos_open(name, OpenMode::read);
  if (bmp < 0) return false;

  auto* pixels = static_cast<std::uint8_t*>(heap_allocate(frame_bytes));
  auto* colours = static_cast<std::uint8_t*>(heap_allocate(colour_table_bytes));
  // A short file leaves the rest of the blocks as zeros, not as old memory.
  std::memset(pixels, 0, frame_bytes);
  std::memset(colours, 0, colour_table_bytes);

  if (dos_seek(bmp, colour_table_offset) < 0) file_error();
  if (dos_read(bmp, colours, colour_table_bytes) < 0) file_error();
  if (dos_read(bmp, pixels, frame_bytes) < 0) file_error();
  if (dos_close(bmp) < 0) file_error();

  program_dac(colours);

  // The file stores the bottom row first; texture wants the top row first.
  std::uint16_t destination = (screen_height - 1) * screen_width;
  std::uint16_t source = 0;
  for (int y = 0; y < screen_height; ++y) {
    std::memcpy(texture + destination, pixels + source, screen_width);
    destination = static_cast<std::uint16_t>(destination - screen_width);
    source = static_cast<std::uint16_t>(source + screen_width);
  }

  heap_free(colours);
  heap_free(pixels);
  return true;
}
