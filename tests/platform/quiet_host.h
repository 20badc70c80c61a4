// Brings the stand-in machine up for unit tests without a window or the terminal:
// the display is the headless one, no capture is read, and the
// terminal and Ctrl-C are left as the test runner had them.
#pragma once

#include <cstdlib>

#include "platform/host/host.h"
#include "platform/native/terminal.h"

inline void quiet_host() {
  static const bool booted = [] {
    setenv("TWIRL_VIDEO", "none", 1);
    // The keys come from the caller itself: a script that waits for ever keeps the host
    // from ending the run at an empty keyboard, as it ends a run no key can come to.
    setenv("TWIRL_KEYS", "@18446744073709551615", 1);
    unsetenv("TWIRL_CAPTURE");
    unsetenv("TWIRL_CAPTURE_EVERY");
    host::boot();
    // boot() puts an interactive terminal in raw mode; a test binary does not want it.
    host::terminal_restore();
    return true;
  }();
  (void)booted;
}
