#include "platform/program_end.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/host.h"
#include "platform/internal.h"

namespace program_end {
namespace {

// At most a handful of entries, each run once. Fixed storage and atomics only:
// the signal handlers read the list.
constexpr int max_actions = 16;
Action actions[max_actions];
Action signal_actions[max_actions];
std::atomic<int> action_count{0};
std::atomic<bool> exiting{false};

void on_break_signal(int) { machine::raise_break(); }

void on_fatal_signal(int sig) {
  for (int i = action_count.load() - 1; i >= 0; --i)
    if (signal_actions[i]) signal_actions[i]();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void at_exit(Action action, Action in_signal) {
  const int n = action_count.load();
  if (n < max_actions) {
    actions[n] = action;
    signal_actions[n] = in_signal;
    action_count.store(n + 1);
  }
}

void exit_process(int code) {
  if (!exiting.exchange(true)) {
    for (int i = action_count.load() - 1; i >= 0; --i) actions[i]();
  }
  if (host::capture_lost()) code = exit_capture_lost;
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void install_signals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_break_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = on_fatal_signal;
  sa.sa_flags = 0;
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
}

}  // namespace program_end
