// The TWIRL_* variables every host reads the same way: the key script, the capture,
// the memory size and the machine's pace. A bad one ends the process with one line
// on standard error and exit code 64.
#pragma once

#include <optional>
#include <string>

#include "platform/host/key_script.h"
#include "platform/host/pace.h"

namespace host {

[[noreturn]] void bad_setting(const std::string& message);

// TWIRL_KEYS (into script when set), TWIRL_CAPTURE_EVERY, TWIRL_CAPTURE, TWIRL_MEMORY.
void read_run_settings(std::optional<KeyScript>& script);

// TWIRL_PACE, where it is set.
std::optional<Pace> read_pace_setting();

}  // namespace host
