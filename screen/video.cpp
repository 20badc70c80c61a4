#include "screen/video.h"

#include <cstdint>
#include <cstring>

#include "frame/frame.h"
#include "platform/ports.h"
#include "platform/vga.h"

void mode_graphics() {
  bios_set_video_mode(0x13);
  // Negative/negative sync: the monitor scans 480 lines, so the 400-line mode
  // gets square pixels with black bands instead of being stretched.
  outp(0x3C2, 0xE3);
}

void mode_text() { bios_set_video_mode(0x03); }

void clearcomposite() { std::memset(composite, 0, frame_bytes); }

void copycomposite() {
  // Only the 64,000 picture bytes; the last 1,536 bytes of the segment stay as they are.
  std::memcpy(vga_memory(), composite, frame_bytes);
  vga_frame_written();
}
