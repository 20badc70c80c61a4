// The stand-in VGA: a 64 KB frame buffer at A000h, a DAC of 256 six-bit colours,
// the Miscellaneous Output register, and the BIOS video mode set (int 10h, AH=0).
#pragma once

#include <cstdint>

#include "platform/pc_types.h"

constexpr int vga_memory_bytes = 65536;

std::uint8_t* vga_memory();  // A000h:0000; in a linear mode its frame buffer, row by row

// A linear graphics mode of width x height 8-bit pixels through the DAC, as a VESA
// BIOS sets one (int 10h, AX = 4F02h): mode 13h's DAC, display and clear, on a larger
// screen. For a program that shows more than one 320x200 frame (the lab). False for a
// size this machine has no mode of (more than 1280x1024, or less than 320x200).
constexpr int vesa_max_width = 1280, vesa_max_height = 1024;
bool vesa_set_mode(int width, int height);
// The largest screen the user's display shows whole at one pixel a pixel, in its
// window's frame: for a program that lays a large screen out to fit. False where no
// window shows the screen (a terminal, no display, a page that scales it itself).
bool vesa_screen_room(int& width, int& height);
int vga_screen_width();   // 320 in mode 13h
int vga_screen_height();  // 200 in mode 13h

// int 10h, AH = 00h. 13h opens the host display, 03h closes it. Like the BIOS,
// it clears display memory, loads the default colours into the DAC and sets the
// Miscellaneous Output register to the mode's own value.
void bios_set_video_mode(std::uint8_t mode);
std::uint8_t bios_video_mode();

// Called once the program has put a whole frame into the frame buffer, so the host
// can show, count and capture it. A real VGA needs no such call; it scans memory.
void vga_frame_written();
std::uint32_t vga_frames_written();

// The DAC as it is now: colour n is dac[n][0..2], red, green, blue, 0..63.
using DacTable = std::uint8_t[256][3];
const DacTable& vga_dac();
std::uint8_t vga_misc_output();
