// The end of the program, which the machine owns as DOS owns it: one list of exit
// actions, run newest first on every way out (the normal end, the run-time error
// stop, a break, a signal), and the signals that lead there. Each part of the
// machine puts its own shutdown on the list when it starts.
#pragma once

namespace program_end {

using Action = void (*)();

// A capture that could not be written ends the process with this code, also when
// it is lost while the program ends for another reason.
constexpr int exit_capture_lost = 74;

// One entry, newest first. in_signal, where there is one, is the part of the
// shutdown that is safe inside a signal handler (a terminal's mode, a screen the
// display took over): a signal that ends the process runs only those.
void at_exit(Action action, Action in_signal = nullptr);

// Runs the list, once whatever number of ways lead here, and ends the process.
[[noreturn]] void exit_process(int code);

// SIGINT is a break, acted on at the next key test, key read or console write.
// SIGTERM, SIGHUP and SIGQUIT restore what is safe and end the process by the
// signal, as it would have ended.
void install_signals();

}  // namespace program_end
