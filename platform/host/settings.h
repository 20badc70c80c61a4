// The TWIRL_* variables every host reads the same way: the key script, the capture
// and the memory size. A bad one ends the process with one line on standard error
// and exit code 64.
#pragma once

#include <optional>
#include <string>

#include "platform/host/key_script.h"

namespace host {

[[noreturn]] void bad_setting(const std::string& message);

// TWIRL_KEYS (into script when set), TWIRL_CAPTURE_EVERY, TWIRL_CAPTURE, TWIRL_MEMORY.
void read_run_settings(std::optional<KeyScript>& script);

}  // namespace host
