#include "platform/vga.h"

#include <array>
#include <cstring>

#include "platform/host/host.h"
#include "platform/ports.h"
#include "platform/program_end.h"
#include "platform/internal.h"

namespace {

std::uint8_t frame_memory[vesa_max_width * vesa_max_height];
int screen_w = 320, screen_h = 200;
std::uint8_t dac[256][3];
std::uint8_t misc_output = 0x67;  // the colour text mode's value at power-on
std::uint8_t mode = 0x03;
std::uint32_t frames_written = 0;

// DAC state machine: a write index and a red/green/blue counter; the index
// steps by itself after the third component.
std::uint8_t pixel_mask = 0xFF;
std::uint8_t write_index = 0;
std::uint8_t read_index = 0;
int write_component = 0;
int read_component = 0;
std::uint8_t pending[3];

// The colours the BIOS loads on a mode set: the 16 text colours, a grey ramp,
// then hue wheels at three intensities and saturations, as a VGA BIOS lays them out.
void load_default_dac() {
  static const std::uint8_t ega[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static const std::uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  std::memcpy(dac, ega, sizeof ega);
  for (int i = 0; i < 16; ++i) dac[16 + i][0] = dac[16 + i][1] = dac[16 + i][2] = greys[i];
  // Each wheel is 24 steps round red, green, blue between a low and a high level.
  const std::uint8_t levels[9][2] = {{0, 63},  {31, 63}, {45, 63}, {0, 28}, {14, 28},
                                     {20, 28}, {0, 16},  {8, 16},  {11, 16}};
  int n = 32;
  for (const auto& lv : levels) {
    const int lo = lv[0], hi = lv[1];
    const int mid[3] = {lo + (hi - lo) / 4, lo + (hi - lo) / 2, lo + 3 * (hi - lo) / 4};
    for (int step = 0; step < 24 && n < 248; ++step, ++n) {
      int r, g, b;
      const int phase = step / 4, k = step % 4;
      const int up = k == 0 ? lo : mid[k - 1];
      const int down = k == 0 ? hi : mid[3 - k];
      switch (phase) {
        case 0:
          r = hi;
          g = lo;
          b = k == 0 ? hi : down;
          break;  // magenta -> red
        case 1:
          r = hi;
          g = up;
          b = lo;
          break;  // red -> yellow
        case 2:
          r = down;
          g = hi;
          b = lo;
          break;  // yellow -> green
        case 3:
          r = lo;
          g = hi;
          b = up;
          break;  // green -> cyan
        case 4:
          r = lo;
          g = down;
          b = hi;
          break;  // cyan -> blue
        default:
          r = up;
          g = lo;
          b = hi;
          break;  // blue -> magenta
      }
      dac[n][0] = static_cast<std::uint8_t>(r);
      dac[n][1] = static_cast<std::uint8_t>(g);
      dac[n][2] = static_cast<std::uint8_t>(b);
    }
  }
  for (; n < 256; ++n) dac[n][0] = dac[n][1] = dac[n][2] = 0;
}

const bool dac_ready = (load_default_dac(), true);

}  // namespace

std::uint8_t* vga_memory() { return frame_memory; }
const DacTable& vga_dac() { return dac; }
std::uint8_t vga_misc_output() { return misc_output; }
std::uint8_t bios_video_mode() { return mode; }
std::uint32_t vga_frames_written() { return frames_written; }

int vga_screen_width() { return screen_w; }
int vga_screen_height() { return screen_h; }

bool vesa_set_mode(int width, int height) {
  if (width < 320 || height < 200 || width > vesa_max_width || height > vesa_max_height) return false;
  if (!host::video_mode_leaving()) program_end::exit_process(program_end::exit_capture_lost);
  std::memset(frame_memory, 0, sizeof frame_memory);
  load_default_dac();
  pixel_mask = 0xFF;
  write_index = read_index = 0;
  write_component = read_component = 0;
  // A graphics mode as 13h is, to everything that asks which mode is set.
  mode = 0x13;
  misc_output = 0xE3;  // the 480-line sync of the VESA modes
  screen_w = width;
  screen_h = height;
  host::screen_size(width, height);
  host::video_mode_set(mode);
  if (host::picture_beside_text()) machine::clear_text_screen();
  return true;
}

bool vesa_screen_room(int& width, int& height) { return host::screen_room(width, height); }

void bios_set_video_mode(std::uint8_t requested) {
  (void)dac_ready;
  if (!host::video_mode_leaving()) program_end::exit_process(program_end::exit_capture_lost);
  mode = requested & 0x7F;
  screen_w = 320;
  screen_h = 200;
  host::screen_size(screen_w, screen_h);
  // Bit 7 of the mode number asks the BIOS to keep display memory; both
  // programs leave it clear.
  if (!(requested & 0x80)) std::memset(frame_memory, 0, vga_memory_bytes);
  load_default_dac();
  pixel_mask = 0xFF;
  write_index = read_index = 0;
  write_component = read_component = 0;
  misc_output = mode == 0x13 ? 0x63 : 0x67;
  host::video_mode_set(mode);
  // Mode 3 shows an empty text screen. Mode 13h hides it; where the picture is in
  // a window the terminal stays in view as the text screen, and is left empty too,
  // so what a program writes in graphics mode does not land among old lines.
  if (mode != 0x13 || host::picture_beside_text()) machine::clear_text_screen();
}

void vga_frame_written() {
  ++frames_written;
  if (!host::frame_written(frame_memory, dac, frames_written))
    program_end::exit_process(program_end::exit_capture_lost);
}

namespace {

void vga_port_write(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x3C2: misc_output = value; break;
    case 0x3C6: pixel_mask = value; break;
    case 0x3C7:
      read_index = value;
      read_component = 0;
      break;
    case 0x3C8:
      write_index = value;
      write_component = 0;
      break;
    case 0x3C9:
      pending[write_component++] = value & 0x3F;
      if (write_component == 3) {
        std::memcpy(dac[write_index], pending, 3);
        ++write_index;  // wraps from 255 to 0 as the DAC's does
        write_component = 0;
      }
      break;
    default: break;
  }
}

std::uint8_t vga_port_read(std::uint16_t port) {
  switch (port) {
    case 0x3CC: return misc_output;
    case 0x3C6: return pixel_mask;
    case 0x3C8: return write_index;
    case 0x3C9: {
      const std::uint8_t v = dac[read_index][read_component++];
      if (read_component == 3) {
        read_component = 0;
        ++read_index;
      }
      return v;
    }
    default: return 0xFF;
  }
}

[[maybe_unused]] const bool on_the_bus = port_attach(0x3C0, 0x3DF, vga_port_write, vga_port_read);

}  // namespace
