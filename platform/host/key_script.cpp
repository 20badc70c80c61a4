/*
 * Parses a key script into steps and plays them against two counters the caller supplies. Each
 * token becomes a wait or a key that key_event has already resolved, so playing needs no further
 * lookup. KeyScript::feed works forward from next_ and returns at the first step that cannot
 * finish yet; the next call resumes at that same step.
 */
#include "platform/host/key_script.h"

#include <charconv>


namespace host {
namespace {

// The whole text must be digits that fit 64 bits: from_chars stops at the x of "12x", so end falls
// short and the count is refused.
bool parse_count(std::string_view digits, std::uint64_t& out) {
  if (digits.empty()) return false;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

// The script's words for the keys of the PC keyboard.
bool press_of(std::string_view t, Press& press) {
  using pc_keys::Named;
  if (t.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(t[0]);
    if (c < 33 || c > 126) return false;
    press = Press::typed(t[0]);
    return true;
  }
  struct Word {
    std::string_view word;
    Named key;
  };
  static constexpr Word words[] = {{"esc", Named::escape},     {"enter", Named::enter}, {"space", Named::space},
                                   {"bksp", Named::backspace}, {"tab", Named::tab},     {"left", Named::left},
                                   {"right", Named::right},    {"up", Named::up},       {"down", Named::down}};
  for (const Word& w : words) {
    if (t == w.word) {
      press = Press::of(w.key);
      return true;
    }
  }
  if (t == "ctrl-c") {
    press = Press::key('c').held(false, true, false);
    return true;
  }
  if (t.size() == 5 && t.substr(0, 4) == "alt-" && t[4] >= 'a' && t[4] <= 'z') {
    press = Press::key(t[4]).held(false, false, true);
    return true;
  }
  if (t == "break") {
    // Ctrl is held because key_event makes Pause the break only with it; otherwise the event would
    // be none and parse_token would refuse the word.
    press = Press{Press::pause}.held(false, true, false);
    return true;
  }
  // A lone f was already taken above as a character. Here f12 gives 12, while f0, f13 and f01 are
  // refused.
  if (t[0] == 'f') {
    std::uint64_t n = 0;
    if (parse_count(t.substr(1), n) && n >= 1 && n <= 12 && t[1] != '0') {
      press = Press::fkey(static_cast<int>(n));
      return true;
    }
  }
  return false;
}

bool parse_token(std::string_view t, ScriptStep& step) {
  // A lone @ is the character itself, so a wait needs something after it: "@5ms" becomes 5
  // milliseconds, and "@ms" fails as a frame count.
  if (t.size() > 1 && t[0] == '@') {
    std::string_view n = t.substr(1);
    ScriptStep::Kind kind = ScriptStep::wait_frames;
    if (n.size() > 2 && n.substr(n.size() - 2) == "ms") {
      n.remove_suffix(2);
      kind = ScriptStep::wait_ms;
    }
    step = {kind, {}, 0};
    return parse_count(n, step.count);
  }
  Press press;
  if (!press_of(t, press)) return false;
  step = {ScriptStep::key, key_event(press), 0};
  return step.event.kind != KeyEvent::none;
}

}  // namespace

// After a failure, steps still holds the tokens parsed before the bad one.
bool parse_key_script(std::string_view text, std::vector<ScriptStep>& steps, std::string& bad_token) {
  steps.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    if (at >= text.size()) break;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view token = text.substr(at, end - at);
    ScriptStep step{};
    if (!parse_token(token, step)) {
      bad_token.assign(token);
      return false;
    }
    steps.push_back(step);
    at = end;
  }
  return true;
}

void KeyScript::feed(std::uint64_t frames_written, std::uint64_t uptime_ms) {
  while (next_ < steps_.size()) {
    const ScriptStep& step = steps_[next_];
    switch (step.kind) {
      case ScriptStep::wait_frames:
        // Counts are totals, not distances from the previous step: in "@100 a @100 b" both keys
        // are released at frame 100.
        if (frames_written < step.count) return;
        break;
      case ScriptStep::wait_ms:
        if (uptime_ms < step.count) return;
        break;
      case ScriptStep::key:
        // A script takes no host keys: the pace is TWIRL_PACE's.
        if (!deliver(step.event, {})) return;  // full: try again later
        break;
    }
    // Moves on only once the step is finished, so a pair refused by a full buffer is neither lost
    // nor stored twice.
    ++next_;
  }
}

}  // namespace host
