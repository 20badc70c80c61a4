// How the stand-in machine is realised on this computer: which display shows the
// frame buffer, where keys come from, where frames are captured. The machine calls
// down through this and nothing else; the host calls back up only through the doors
// (platform/doors.h: the keyboard store, the break, the program's end). Each host
// (platform/native/, web/host/) defines these. Only platform/ and web/host/ include this.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc_types.h"

namespace host {

// Reads the TWIRL_* variables and puts the terminal in raw mode when standard
// input is one. A bad variable ends the process with one
// line on standard error and exit code 64.
void boot();

// Gathers keys from the window, the terminal and the key script into the BIOS
// keyboard buffer, and lets the window handle its own events. Cheap when called
// often: the display and terminal are looked at about once a millisecond.
void poll();

// The program has looked at the keyboard and found nothing waiting. A host from
// which no key can come any more (no terminal to type on, no window, the key
// script over) says so on standard error and ends the program with
// program_end::exit_no_key_can_come; where a window can still open, it opens now
// and the wait goes on there.
void keyboard_empty();

// Waits a little for something to happen (a key, a window event), so a program
// that tests the keyboard in a loop does not keep a core busy.
void idle();

// Before a mode set touches the frame buffer, and after it. video_mode_leaving and
// frame_written are false once the capture is lost (told once on standard error);
// the machine then ends the program. frame_written is also where the machine's
// pace (TWIRL_PACE, pace.h) holds the program back: it returns when the next
// pass may begin.
bool video_mode_leaving();
void video_mode_set(std::uint8_t mode);
bool frame_written(const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::uint32_t number);

// The size of the graphics screen the next mode set opens, in 8-bit pixels: 320x200
// for mode 13h, larger for a linear mode of the VESA BIOS (vga.h). The displays and
// the captures read it when they open and with every frame.
void screen_size(int width, int height);
int screen_width();
int screen_height();
// The room the display's window may take on the desktop, in pixels; false for a
// display without one (a terminal, none, a page's canvas, which scales itself).
bool screen_room(int& width, int& height);

// The loop's pass runs this from now on: the names shown in the titles, and what the
// machine's pace goes by. Cheap when nothing changed: the same pointers and figures as
// the last call.
void status(const RunStatus& run);

// A window shows the picture, so a mode 13h set leaves the terminal beside it
// as the text screen, to be cleared as a VGA clears it.
bool picture_beside_text();

// A program has opened a file for reading: a picture that is not in the layout
// the loaders read gets one line on standard error (layout_check.h), and again
// once the program has ended where the terminal's text was cleared or drawn over
// meanwhile.
void file_opened_for_reading(int fd, const char* name);

// Milliseconds since the process started.
std::uint64_t uptime_ms();

// True when standard output is a terminal we may address (clear, cursor moves).
bool stdout_is_terminal();

// The process ends now with code, its exit actions run and its output flushed: the last
// word of a host whose process is not the operating system's alone. A page's module run
// tells the page the code (its onExit), where a bare exit would leave it running; a
// process of its own has nothing to add. May be called from a signal handler.
void process_ending(int code);

}  // namespace host
