#include "platform/host/key_script.h"

#include <charconv>

#include "platform/host/pc_keys.h"
#include "platform/doors.h"

namespace host {
namespace {

bool parse_count(std::string_view digits, std::uint64_t& out) {
  if (digits.empty()) return false;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

bool parse_token(std::string_view t, ScriptStep& step) {
  using namespace pc_keys;
  if (t.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(t[0]);
    if (c < 33 || c > 126) return false;
    step = {ScriptStep::key, {}, 0};
    return pair_for_char(c, &step.pair);
  }
  if (t[0] == '@') {
    std::string_view n = t.substr(1);
    ScriptStep::Kind kind = ScriptStep::wait_frames;
    if (n.size() > 2 && n.substr(n.size() - 2) == "ms") {
      n.remove_suffix(2);
      kind = ScriptStep::wait_ms;
    }
    step = {kind, {}, 0};
    return parse_count(n, step.count);
  }
  struct Named {
    std::string_view name;
    KeyPair pair;
  };
  static constexpr Named names[] = {{"esc", key_escape},     {"enter", key_enter}, {"space", key_space},
                                    {"bksp", key_backspace}, {"tab", key_tab},     {"left", key_left},
                                    {"right", key_right},    {"up", key_up},       {"down", key_down}};
  for (const Named& n : names) {
    if (t == n.name) {
      step = {ScriptStep::key, n.pair, 0};
      return true;
    }
  }
  if (t == "ctrl-c" || t == "break") {
    step = {ScriptStep::brk, {}, 0};
    return true;
  }
  if (t.size() == 5 && t.substr(0, 4) == "alt-" && t[4] >= 'a' && t[4] <= 'z') {
    step = {ScriptStep::key, alt_letter(t[4]), 0};
    return true;
  }
  if (t[0] == 'f') {
    std::uint64_t n = 0;
    if (parse_count(t.substr(1), n) && n >= 1 && n <= 12 && t[1] != '0') {
      step = {ScriptStep::key, function_key(static_cast<int>(n)), 0};
      return true;
    }
  }
  return false;
}

}  // namespace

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
        if (frames_written < step.count) return;
        break;
      case ScriptStep::wait_ms:
        if (uptime_ms < step.count) return;
        break;
      case ScriptStep::brk: machine::raise_break(); break;
      case ScriptStep::key:
        if (!bios_keyboard_store(step.pair)) return;  // full: try again later
        break;
    }
    ++next_;
  }
}

}  // namespace host
