// What an engine of your own needs to be drawn by twirllab: the picture, the frame and
// the window's geometry. Write one function
//
//     void MyRotateScale(float scale, float angle) { ... }
//
// that writes each of the 40,000 pixels of rows 0..199, columns 60..259 of composite
// from texture (texel (X, Y) is byte 320*Y + X; the window centre, column 160, row 100,
// shows texel (160, 100)), black (0) where the point falls outside the picture, and
// nothing else; then name it on a line of its own after it:
//
//     TWIRL_ENGINE(MyRotateScale)
//
// and run twirllab --engine my_engine.cpp PICTURE.bmp. The lab compiles the file with the
// flags the project's engines are built with (-O2 -ffp-contract=off) and yours
// (CXXFLAGS, --cxxflags), loads it in a process of its own and draws it there beside the
// built-in engines: texture and y320 are read only there, and composite lies between
// two pages nobody may touch.
#pragma once

#include <cmath>
#include <cstdint>

// 320x200, one palette index per pixel, top row first: pixel (x, y) is byte 320*y + x.
constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int frame_bytes = screen_width * screen_height;

// The engines' window: rows 0..199, columns 60..259 of composite.
constexpr int window_left = 60;
constexpr int window_columns = 200;
constexpr int window_rows = 200;

// The lab's buffers, as every engine of the project sees them.
extern std::uint8_t* texture;    // the picture, 64,000 bytes; read only
extern std::uint8_t* composite;  // the frame, 64,000 bytes; write the window only
extern std::uint16_t* y320;      // entry y holds y*320

// What TWIRL_ENGINE leaves in the shared object for the lab to find.
struct twirl_engine_entry {
  int version;  // 1
  const char* name;
  void (*draw)(float scale, float angle);
};

// Built into the project's engine table instead (docs/example_engine.cpp with
// TWIRL_EXAMPLE_ENGINE), the entry in frame/engines.h names the function.
#ifdef TWIRL_ENGINE_IN_TABLE
#define TWIRL_ENGINE(function)
#else
#define TWIRL_ENGINE(function) \
  extern "C" __attribute__((visibility("default"))) const twirl_engine_entry twirl_engine = {1, #function, function};
#endif
