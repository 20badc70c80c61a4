#include "platform/host/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame/simd_level.h"
#include "platform/host/capture.h"
#include "platform/doors.h"
#include "text/shown_text.h"
#include "text/whole_number.h"

namespace host {
namespace {

bool parse_positive(const char* text, unsigned long long& out) { return text::whole_number(text, ~0ull, out); }

}  // namespace

void bad_setting(const std::string& message) {
  // The message shows the setting's value, which may hold anything.
  std::fprintf(stderr, "%s\n", text::shown_in_line(message).c_str());
  program_end::exit_process(64);
}

void read_run_settings(std::optional<KeyScript>& script) {
  if (const char* keys = std::getenv("TWIRL_KEYS")) {
    std::vector<ScriptStep> steps;
    std::string bad;
    if (!parse_key_script(keys, steps, bad)) bad_setting("TWIRL_KEYS: unknown token '" + bad + "'");
    // A script with nothing in it would leave the program waiting for ever.
    if (steps.empty()) bad_setting("TWIRL_KEYS: no keys given");
    script.emplace(std::move(steps));
  }
  unsigned long long every = 1;
  if (const char* e = std::getenv("TWIRL_CAPTURE_EVERY"); e) {
    if (!parse_positive(e, every) || every == 0 || every > 0xFFFFFFFFull)
      bad_setting(std::string("TWIRL_CAPTURE_EVERY: not a whole number above 0: '") + e + "'");
  }
  if (const char* c = std::getenv("TWIRL_CAPTURE")) {
    std::string error;
    if (!capture_setup(c, static_cast<std::uint32_t>(every), error)) bad_setting(error);
  }
  // The frame library reads the level itself when it starts; here a name of no level (an
  // empty one too) stops the program, as every other setting does, instead of measuring
  // another level under it.
  if (const char* l = std::getenv("TWIRL_SIMD")) {
    SimdLevel level;
    if (!simd_level_named(l, level))
      bad_setting(std::string("TWIRL_SIMD: unknown level '") + l + "' (" + simd_level_choices + ")");
  }
  if (const char* m = std::getenv("TWIRL_MEMORY")) {
    unsigned long long bytes;
    if (!parse_positive(m, bytes)) bad_setting(std::string("TWIRL_MEMORY: not a number of bytes: '") + m + "'");
  }
}

std::optional<Pace> read_pace_setting() {
  const char* p = std::getenv("TWIRL_PACE");
  if (!p) return std::nullopt;
  Pace given;
  if (!parse_pace(p, &given)) bad_setting(std::string("TWIRL_PACE: unknown pace '") + p + "' (486, display or off)");
  return given;
}

}  // namespace host
