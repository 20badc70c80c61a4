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

namespace {

// The frame goes over in 64-byte blocks, each a copy of known size that the compiler
// does with its own vector moves, rather than as one call to the C library's memcpy:
// for a copy this large that uses the string-move instruction, which on some
// processors runs more than ten times slower when the destination lies a few bytes
// past the source modulo a page, as twirlite's composite and the frame buffer do
// (16 bytes: 23 µs a frame against 1.4 µs). The loop is kept a loop, so the compiler
// does not turn it back into that call.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void copy_frame(std::uint8_t* to, const std::uint8_t* from) {
#if defined(__EMSCRIPTEN__)
  // As WebAssembly the one call is the fast way: a copy this large becomes a single move
  // done by the browser's own code, where the blocks are a loop of 8-byte moves.
  std::memcpy(to, from, frame_bytes);
  return;
#endif
  constexpr std::size_t block = 64;
  constexpr std::size_t bytes = frame_bytes;
  static_assert(bytes % block == 0);
#if defined(__clang__)
#pragma clang loop vectorize(disable) unroll(disable)
#endif
  for (std::size_t i = 0; i < bytes; i += block) std::memcpy(to + i, from + i, block);
}

}  // namespace

void copycomposite() {
  // Only the 64,000 picture bytes; the last 1,536 bytes of the segment stay as they are.
  copy_frame(vga_memory(), composite);
  vga_frame_written();
}
