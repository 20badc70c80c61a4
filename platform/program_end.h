// The end of the program, which the machine owns as DOS owns it: one list of exit
// actions, run newest first on every way out (the normal end, the run-time error
// stop, a break, a signal), and the signals that lead there. Each part of the
// machine puts its own shutdown on the list when it starts.
#pragma once

namespace program_end {

using Action = void (*)();

// The window system went away under the display (the X server ended).
constexpr int exit_display_lost = 69;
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
// Acted on where the break is: ends the program if an end was asked for, and
// takes back what a stop gave up.
void act_on_request();

// While on, a break or an end asked for (SIGINT, SIGTERM, SIGHUP) interrupts a
// system call (EINTR) where it would otherwise be taken up again: for a read that
// may block in the kernel for ever (a picture on a stalled file system, or in
// /proc), which must hear the break. Off again, calls are taken up again as ever.
void breaks_interrupt_calls(bool on);

// Once, before anything else runs, and again at any time (a no-op then).
// SIGINT is a break, acted on at the next key test, key read or console write.
// SIGTERM and SIGHUP ask for the end (so a capture keeps its last frame) and the
// process then dies by that signal. Every other signal whose default ends the
// process restores what is safe and ends it by the signal, as it would have ended.
// SIGTSTP is held pending until the next key test, which gives the terminal back
// and then lets the stop happen, unless a SIGCONT has taken it back meanwhile. A
// signal the parent left ignored stays ignored.
void install_signals();

}  // namespace program_end
