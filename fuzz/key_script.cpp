// The TWIRL_KEYS parser and player on any text: no fault, and the parser's answer
// agrees with the text (one step a token, or the bad token named as it stands).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/key_script.h"
#include "platform/internal.h"
#include "platform/keyboard.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t count_tokens(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!blank(text[i]) && (i == 0 || blank(text[i - 1]))) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<host::ScriptStep> steps;
  std::string bad;
  if (!host::parse_key_script(text, steps, bad)) {
    if (bad.empty() || text.find(bad) == std::string_view::npos) std::abort();
    for (char c : bad)
      if (blank(c)) std::abort();
    return 0;
  }
  if (steps.size() != count_tokens(text)) std::abort();

  // Play it to the end: time and frames run out for every wait, and the BIOS
  // buffer is emptied whenever the script fills it.
  host::KeyScript script(std::move(steps));
  for (std::size_t round = 0; !script.done(); ++round) {
    if (round > size + 1) std::abort();  // a script that never ends
    script.feed(UINT64_MAX, UINT64_MAX);
    bios_keyboard_flush();
    machine::take_break();
  }
  return 0;
}
