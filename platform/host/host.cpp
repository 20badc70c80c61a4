#include "platform/host/host.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host/capture.h"
#include "platform/host/display.h"
#include "platform/host/key_script.h"
#include "platform/host/term_out.h"
#include "platform/host/terminal.h"
#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/program_end.h"

namespace host {
namespace {

using clock = std::chrono::steady_clock;
const clock::time_point started = clock::now();

int kind = 0;  // of display_kinds
std::unique_ptr<Display> display;  // open while the machine is in mode 13h
// The open display, for a signal handler: set once it is open, cleared before it closes.
std::atomic<Display*> shown{nullptr};
bool display_failed_once = false;

std::optional<KeyScript> script;
EscapeDecoder decoder;
std::vector<std::uint8_t> term_bytes;
std::vector<TermKey> term_keys;

std::uint64_t last_pump_us = 0;
std::uint64_t last_show_us = 0;
std::uint32_t frames = 0;
bool stdout_tty = false;

std::uint64_t now_us() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - started).count());
}

[[noreturn]] void bad_setting(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(64);
}

bool parse_positive(const char* text, unsigned long long& out) {
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0';
}

void close_display() {
  capture_flush();
  if (display) {
    shown.store(nullptr);
    display->close();
    display.reset();
  }
}

void restore_display_in_signal() {
  if (Display* d = shown.load()) d->restore_in_signal();
}

void resume_display() {
  if (display) display->resume();
}

void open_display() {
  if (display) return;
  display = display_kinds[kind].open();
  // No window here: go on as the next kind that can stand in for it (the terminal
  // where standard output can show it, otherwise none). Said once, whatever the
  // number of mode sets.
  if (!display) {
    const int failed = kind;
    kind = display_kind_count - 1;
    for (int k = failed + 1; k < display_kind_count; ++k)
      if (display_kinds[k].can_stand_in && display_kinds[k].can_stand_in()) {
        kind = k;
        break;
      }
    if (!display_failed_once) {
      std::fprintf(stderr, "%s display cannot be opened here; going on as %s\n", display_kinds[failed].name,
                   display_kinds[kind].name);
      display_failed_once = true;
    }
    display = display_kinds[kind].open();
    if (!display) {
      kind = display_kind_count - 1;
      display = display_kinds[kind].open();
    }
  }
  shown.store(display.get());
  static const bool closed_at_exit = (program_end::at_exit(close_display, restore_display_in_signal, resume_display), true);
  (void)closed_at_exit;
}

// "sdl, term or none"; with built_only, only the kinds this build can open.
std::string kind_names(bool built_only = false) {
  std::vector<const char*> listed;
  for (int k = 0; k < display_kind_count; ++k)
    if (!built_only || display_kinds[k].open) listed.push_back(display_kinds[k].name);
  std::string names;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (i > 0) names += i + 1 == listed.size() ? " or " : ", ";
    names += listed[i];
  }
  return names;
}

}  // namespace

void boot() {
  stdout_tty = ::isatty(STDOUT_FILENO) != 0;
  if (const char* v = std::getenv("TWIRL_VIDEO")) {
    kind = -1;
    for (int k = 0; k < display_kind_count && kind < 0; ++k)
      if (!std::strcmp(v, display_kinds[k].name)) kind = k;
    if (kind < 0) bad_setting(std::string("TWIRL_VIDEO: unknown display '") + v + "' (" + kind_names() + ")");
    if (!display_kinds[kind].open)
      bad_setting(std::string("TWIRL_VIDEO: this build has no window (") + v + "); use " + kind_names(true));
  } else {
    // The default left out of this build (the window, without SDL): the first kind
    // after it that can stand in here takes its place, without a word.
    if (!display_kinds[kind].open) {
      const auto stands_in = [](const DisplayKind& d) { return d.open && d.can_stand_in && d.can_stand_in(); };
      do ++kind;
      while (!stands_in(display_kinds[kind]));  // the last kind always does
    }
  }
  if (const char* keys = std::getenv("TWIRL_KEYS")) {
    std::vector<ScriptStep> steps;
    std::string bad;
    if (!parse_key_script(keys, steps, bad))
      bad_setting("TWIRL_KEYS: unknown token '" + bad + "'");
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
  if (const char* m = std::getenv("TWIRL_MEMORY")) {
    unsigned long long bytes;
    if (!parse_positive(m, bytes)) bad_setting(std::string("TWIRL_MEMORY: not a number of bytes: '") + m + "'");
  }
  if (stdout_tty) term_out_open();
  terminal_raw_mode();
}

void poll() {
  if (script) script->feed(frames, uptime_ms());
  const std::uint64_t now = now_us();
  if (now - last_pump_us < 1000) return;
  last_pump_us = now;
  if (display) display->pump();
  if (terminal_input_active()) {
    term_bytes.clear();
    terminal_read(term_bytes);
    term_keys.clear();
    const std::uint64_t ms = now / 1000;
    for (std::uint8_t b : term_bytes) decoder.feed(b, ms, term_keys);
    decoder.tick(ms, term_keys);
    for (const TermKey& k : term_keys) {
      if (k.kind == TermKey::brk) machine::raise_break();
      else bios_keyboard_store(k.pair);
    }
  }
}

void idle() {
  std::fflush(stdout);
  if (display) display->wait(4);
  else ::usleep(4000);
}

bool video_mode_leaving() { return capture_flush(); }

void video_mode_set(std::uint8_t mode) {
  if (mode == 0x13) {
    open_display();
    last_show_us = 0;
  } else {
    close_display();
  }
}

void palette_changed() {}

bool frame_written(const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::uint32_t number) {
  frames = number;
  if (!capture_frame(frame, dac, number)) return false;
  if (!display) return true;
  const std::uint64_t now = now_us();
  const std::uint64_t period = 1000000 / static_cast<std::uint64_t>(display->max_rate_hz());
  if (last_show_us != 0 && now - last_show_us < period) return true;
  last_show_us = now ? now : 1;
  display->show(frame, dac);
  return true;
}

std::uint64_t uptime_ms() { return now_us() / 1000; }

bool stdout_is_terminal() { return stdout_tty; }

}  // namespace host
