#include "twirlite/twirlite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/engines.h"
#include "frame/filters.h"
#include "frame/frame.h"
#include "platform/dos.h"
#include "files/install_paths.h"
#include "platform/machine.h"
#include "screen/video.h"
#include "twirlite/console.h"
#include "twirlite/fixed_engine.h"
#include "twirlite/heap.h"
#include "twirlite/load_bitmap.h"
#include "twirlite/real48.h"

namespace {

// twirlite's engine never ran beside N on the 486; it is N's inner loop over one column
// more, and here its plain form takes 1.02 of N's plain form's time (the four views of the
// engine benchmarks, engine/FastRotateScale/reference/* against
// engine/FixedRotateScale/reference/*, medians of 15 interleaved runs on one core: 179.8 µs
// against 175.6 µs), so the 486 is taken to have run it that much slower. The plain forms
// are compared because the 486 had nothing but the plain code.
const double fixed_rotate_scale_fps_486 = engine_table[0].fps_486 / 1.02;

// Key codes of the key table.
constexpr std::uint8_t key_escape = 27;
constexpr std::uint8_t key_left = 75;   // second code
constexpr std::uint8_t key_right = 77;  // second code

// pi is taken as 3.14159 in all three angles; halving is exact in the six-byte form,
// so each is the real nearest to the quotient itself.
const Real48 pi_taken = Real48::from_decimal("3.14159");
const Real48 start_angle = pi_taken.times_pow2(-8);
const Real48 start_speed = -pi_taken.times_pow2(-7);
const Real48 arrow_step = pi_taken.times_pow2(-7);
const Real48 start_scale = Real48::from_decimal("1.05");
const Real48 fine_zoom = Real48::from_decimal("0.05");
const Real48 coarse_zoom = Real48::from_decimal("0.5");

// The view and the choices, program-wide as everything of this program.
Real48 angle, angle_v, scale;
std::int16_t smoothing = no_filter;
std::uint8_t lastkey = 1;

// Entry y holds y*320; static, never allocated.
std::uint16_t y320_table[screen_height];

void line(const char* text) {
  console_write(text);
  console_line_end();
}

// Both memory checks: a block of exactly 64,000 bytes passes.
bool memory_short() {
  const std::size_t free = heap_largest_free();
  if (free >= static_cast<std::size_t>(frame_bytes)) return false;
  char text[40];
  std::snprintf(text, sizeof text, "Low Memory %zu", free);
  line(text);
  return true;
}

void write_real(const Real48& value) {
  const auto form = value.text();
  char text[sizeof form + 1];
  std::copy(form.begin(), form.end(), text);
  text[form.size()] = '\0';
  console_write(text);
}

// Written before every frame; each line is 26 characters, covering the last one.
void readout() {
  console_goto(1, 1);
  console_write("Scale:=");
  write_real(scale);
  console_write("  ");
  console_goto(1, 2);
  console_write("Angle:=");
  write_real(angle);
  console_write("  ");
}

// What the remembered key does, in every frame in which it is there.
void act_on_lastkey() {
  switch (lastkey) {
    case '1':
    case '2':
    case '3':
    case '4':
    case '5': smoothing = static_cast<std::int16_t>(filter_for_key(lastkey)); break;
    case '-': scale = scale - fine_zoom; break;
    case '=': scale = scale + fine_zoom; break;
    case '[': scale = scale - coarse_zoom; break;
    case ']': scale = scale + coarse_zoom; break;
    default: break;
  }
}

void print_help() {
  line("TWIRLITE is the small companion of PIXTWIRL: the same spinning picture and");
  line("the same three post filters, drawn by a single fixed-point engine, its real");
  line("arithmetic done in software so that no floating-point unit is needed.");
  line("The BMP must be 320x200 256 grayscale.");
  console_line_end();
  line("You may use any of the following keys:");
  line(" ESC will exit the program.");
  line(" 1   no antialiasing");
  line(" 2   post Bilinear antialising");
  line(" 3   post Trilinear antialiasing");
  line(" 4   post um... hyperlinear antialiasing? :-)");
  line(" Use left/right arrows to change rotation.");
  line(" Zoom with the - + [ and ] keys. Press any other to stop.");
}

}  // namespace


void twirlite_start_view(std::int16_t choice) {
  angle = start_angle;
  angle_v = start_speed;
  scale = start_scale;
  smoothing = choice;
}

void twirlite_pass() {
  const FilterEntry* const filter = smoothing == no_filter ? nullptr : &filter_table[smoothing];
  machine_status({"FixedRotateScale", filter ? filter->name : nullptr, fixed_rotate_scale_fps_486,
                  filter ? filter->pass_cost : 1});
  readout();
  FixedRotateScale_fast(scale, angle);
  run_filter(smoothing, true);
  copycomposite();
  // Never wrapped: the readout shows the angle growing without bound.
  angle = angle + angle_v;
}

int twirlite_main(int argc, char** argv) {
  heap_start(std::min(heap_bytes, dos_largest_free()));
  console_start();

  console_clear();
  line("TWIRLITE, the compact real-time rotate and zoom prototyper, by the pixtwirl authors");
  console_line_end();
  if (argc < 2) {
    line("Use: TWIRLITE filename.bmp");
    return 1;
  }
  // Asked of every program today: what it is, and how it is used. A picture of
  // that name is still shown when named as ./--help.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0) {
    if (argv[1][2] == 'h') print_help();
    line(("More in README.md and man twirlite; try it on the test card, " + testcard_path() + ".").c_str());
    return 0;
  }
  const char* const name = argv[1];

  print_help();

  if (memory_short()) return 1;
  texture = static_cast<std::uint8_t*>(heap_allocate(frame_bytes));
  // texture stays taken on this path; the end of the program releases it.
  if (memory_short()) return 1;
  composite = static_cast<std::uint8_t*>(heap_allocate(frame_bytes));

  console_line_end();
  line("Press any key to begin....");
  // Any key starts, Escape too. A two-code key leaves its second code for the
  // first frame.
  console_read_key();

  for (int y = 0; y < screen_height; ++y) y320_table[y] = static_cast<std::uint16_t>(y * screen_width);
  y320 = y320_table;

  // What is written goes out before the mode set clears the text screen (beside a
  // window or the page's picture): with a key already waiting it was still held.
  console_flush();
  mode_graphics();
  if (!LoadBitmap(name)) {
    console_mode_text();
    console_write("The file ");
    console_write(name);
    line(" does not exist.");
    return 2;
  }
  clearcomposite();

  twirlite_start_view(no_filter);
  lastkey = 1;

  for (;;) {
    if (lastkey == key_escape) break;
    if (console_key_pressed()) lastkey = console_read_key();
    act_on_lastkey();
    // A two-code key: its second code is taken at once and stays remembered, so
    // an arrow acts once per press while F3 (61, "=") zooms on in every frame.
    if (lastkey == 0) {
      lastkey = console_read_key();
      if (lastkey == key_left) angle_v = angle_v - arrow_step;
      else if (lastkey == key_right) angle_v = angle_v + arrow_step;
    }
    twirlite_pass();
  }

  console_mode_text();
  line("TWIRLITE is written and kept by the pixtwirl authors.");
  line("It is yours to study, change and pass on.");
  line("For questions, bugs and ideas, see the README of the project.");
  heap_free(composite);
  heap_free(texture);
  return 0;
}
