// The program-wide buffers and the geometry of the frame that every engine,
// filter and overlay draws into.
#pragma once

#include <cstdint>

// 320x200, one palette index per pixel, top row first: pixel (x, y) is byte 320*y + x.
constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int frame_bytes = screen_width * screen_height;  // 64,000

// The engines' window: rows 0..199, columns 60..259 of composite.
constexpr int window_left = 60;
constexpr int window_columns = 200;
constexpr int window_rows = 200;

// Owned by each program's driver, which allocates and releases them; everything
// else reaches them only through these pointers.
extern std::uint8_t* texture;    // the picture, 64,000 bytes
extern std::uint8_t* composite;  // the off-screen frame, 64,000 bytes
// Entry y holds y*320. The offsets reach 63,680, so they are held and read unsigned.
extern std::uint16_t* y320;
