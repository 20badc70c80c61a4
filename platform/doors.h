// Everything a host may call in the machine; the machine calls the host through
// platform/host/host.h. A host file includes this and platform/pc_types.h and no
// other header of the machine.
#pragma once

#include <cstdint>

#include "platform/pc_types.h"

// The keyboard store: a key press arrives (keyboard.cpp). Returns false when the
// buffer is full and the key is lost, as the BIOS loses it (with a beep on a PC).
bool bios_keyboard_store(KeyPair key);

namespace machine {

// The break: raised from a signal, the window, the terminal or a key script; acted
// on at the next key test, key read or console write, as DOS acts on a break (dos.cpp).
void raise_break();

// A line of the host's own is going to standard error: a program's text that
// stopped mid-line on the terminal (a prompt) is ended first, so the two do not
// share a line.
void host_line_coming();

}  // namespace machine

// The program's end, which the machine owns as DOS owns it (program_end.cpp): one
// list of exit actions, run newest first on every way out (the normal end, the
// run-time error stop, a break, a signal).
namespace program_end {

using Action = void (*)();

// A bad setting: one line on standard error, then this code.
constexpr int exit_bad_setting = 64;
// The window system went away under the display (the X server ended).
constexpr int exit_display_lost = 69;
// The program waits for a key that can never come: standard input is not a
// terminal, there is no window, and no key script is left to play.
constexpr int exit_no_key_can_come = 75;
// A capture that could not be written ends the process with this code, also when
// it is lost while the program ends for another reason.
constexpr int exit_capture_lost = 74;

// One entry, newest first. in_signal, where there is one, is the part of the
// shutdown that is safe inside a signal handler (a terminal's mode, a screen the
// display took over): a signal that ends or stops the process runs only those.
// on_resume, where there is one, takes back what in_signal gave up once the
// process is continued after a stop (Ctrl-Z, then fg); it runs oldest first, from
// the program's own thread, at its next key test.
void at_exit(Action action, Action in_signal = nullptr, Action on_resume = nullptr);

// Runs the list, once whatever number of ways lead here, and ends the process.
[[noreturn]] void exit_process(int code);

// Asks for the end from outside the program's loop (a signal, a display's own
// thread): the loop ends the program through the list at its next key test or
// console write, as it acts on a break. Should it not get there within a couple of
// seconds, only the parts safe in a signal handler run and the process ends at
// once. Async-signal-safe.
void request_exit(int code);

// However the run ends from now on, it ends with this code (a capture lost).
void fix_exit_code(int code);

}  // namespace program_end

// The timer's crystal, for a host without a tick thread (timer.cpp): the divisor in
// force (65,536 for a written 0), and the ticks handed out by the host's own clock.
constexpr std::uint32_t pit_input_hz = 1193182;
std::uint32_t pit_divisor();
void pit_manual(bool manual);
void pit_tick();
