// The end of the program, which the machine owns as DOS owns it: one list of exit
// actions, run newest first on every way out (the normal end, the run-time error
// stop, a break, a signal), and the signals that lead there. Each part of the
// machine puts its own shutdown on the list when it starts.
#pragma once

// at_exit, exit_process, request_exit, fix_exit_code and the exit codes are
// the hosts' too: doors.h.
#include "platform/doors.h"

namespace program_end {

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
