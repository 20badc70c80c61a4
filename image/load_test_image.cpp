/*
 * Reads the picture in one pass through the file: the colour table goes by way of a temporary
 * block into the DAC, then the rows by way of a second block into texture. Only one seek is made,
 * so the pixel read starts where the colour read ended and the two must keep their order.
 */
#include "image/load_test_image.h"

#include <cstring>

#include "bmp/bmp_file.h"
#include "frame/frame.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "screen/dos_services.h"
#include "screen/video.h"

namespace {
constexpr long colour_table_offset = bmp8::palette_offset;
constexpr std::size_t colour_table_bytes = 1024;
}  // namespace

void program_dac(const std::uint8_t* palette) {
  outp(0x3C6, 0xFF);
  // The index is set once; the DAC steps to the next entry after three data writes.
  outp(0x3C8, 0);
  for (std::int16_t n = 0; n < 256; ++n) {
    const std::uint16_t psi = static_cast<std::uint16_t>(4 * n);
    outp(0x3C9, palette[psi + 2] >> 2);
    outp(0x3C9, palette[psi + 1] >> 2);
    outp(0x3C9, palette[psi + 0] >> 2);
  }
}

std::int16_t LoadTestImage(const char* name) {
  // 199 * 320, the block's last row, which is the top of the picture.
  std::uint16_t source = 63680;
  std::uint16_t destination = 0;

  const int bmp = dos_open(name, OpenMode::read);
  if (bmp < 0) return 0;
  dos_seek(bmp, colour_table_offset);

  auto* palette = static_cast<std::uint8_t*>(take_memory_or_end(colour_table_bytes));
  // A short file leaves the rest of the block as zeros, not as old memory.
  std::memset(palette, 0, colour_table_bytes);
  dos_read(bmp, palette, colour_table_bytes);
  program_dac(palette);
  give_memory(palette);

  auto* thrash = static_cast<std::uint8_t*>(take_memory_or_end(frame_bytes));
  std::memset(thrash, 0, frame_bytes);
  dos_read(bmp, thrash, frame_bytes);

  // The file stores the bottom row first; texture wants the top row first.
  for (std::int16_t y = 0; y < screen_height; ++y) {
    std::memcpy(texture + destination, thrash + source, screen_width);
    source = static_cast<std::uint16_t>(source - screen_width);
    destination = static_cast<std::uint16_t>(destination + screen_width);
  }

  give_memory(thrash);
  dos_close(bmp);
  return 1;
}
