// TWIRL_KEYS: a script of keys for runs without a person. Tokens are split by
// blanks: one printable character is that key; names are esc enter space bksp tab
// left right up down f1..f12 alt-a..alt-z ctrl-c break; "@N" holds the keys after
// it until N frames have been written to the frame buffer, "@Nms" until N
// milliseconds after the program started.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/key_event.h"

namespace host {

// A key (as key_event makes it: a pair or the break), or a wait of count frames or
// milliseconds.
struct ScriptStep {
  enum Kind { key, wait_frames, wait_ms } kind;
  KeyEvent event;
  std::uint64_t count;
};

// On a token it does not know, returns false and names the token in bad_token.
bool parse_key_script(std::string_view text, std::vector<ScriptStep>& steps, std::string& bad_token);

class KeyScript {
 public:
  explicit KeyScript(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}
  // Puts every key whose wait is over into the BIOS buffer, as long as it has
  // room; raises the break for ctrl-c and break.
  void feed(std::uint64_t frames_written, std::uint64_t uptime_ms);
  bool done() const { return next_ >= steps_.size(); }

 private:
  std::vector<ScriptStep> steps_;
  std::size_t next_ = 0;
};

}  // namespace host
