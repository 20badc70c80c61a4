// Brings the stand-in machine up for unit tests without a window or the terminal:
// the display is the headless one, no key script or capture is read, and the
// terminal and Ctrl-C are left as the test runner had them.
#pragma once

#include <csignal>
#include <cstdlib>

#include "platform/host/host.h"
#include "platform/host/terminal.h"

inline void quiet_host() {
  static const bool booted = [] {
    setenv("TWIRL_VIDEO", "none", 1);
    unsetenv("TWIRL_KEYS");
    unsetenv("TWIRL_CAPTURE");
    unsetenv("TWIRL_CAPTURE_EVERY");
    host::boot();
    // boot() puts an interactive terminal in raw mode and takes SIGINT for the
    // programs' break; a test binary wants neither.
    host::terminal_restore();
    std::signal(SIGINT, SIG_DFL);
    return true;
  }();
  (void)booted;
}
