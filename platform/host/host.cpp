#include "platform/host/host.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/dos.h"
#include "platform/host/capture.h"
#include "platform/host/display.h"
#include "platform/host/key_script.h"
#include "platform/host/terminal.h"
#include "platform/internal.h"

namespace host {
namespace {

using clock = std::chrono::steady_clock;
const clock::time_point started = clock::now();

enum class Video { sdl, term, none };
Video video = Video::sdl;
std::unique_ptr<Display> display;  // open while the machine is in mode 13h
bool display_failed_once = false;

std::optional<KeyScript> script;
EscapeDecoder decoder;
std::vector<std::uint8_t> term_bytes;
std::vector<TermKey> term_keys;

std::uint64_t last_pump_us = 0;
std::uint64_t last_show_us = 0;
std::uint32_t frames = 0;
bool stdout_tty = false;

// The exit list: at most a handful of actions, run newest first, each once.
constexpr int max_actions = 16;
void (*actions[max_actions])();
std::atomic<int> action_count{0};
std::atomic<bool> exiting{false};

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

void on_break_signal(int) { machine::raise_break(); }

// Only what is async-signal-safe: the terminal's mode and a reset of the screen
// the term display may have taken over; then die of the signal as we would have.
void on_fatal_signal(int sig) {
  terminal_restore();
  if (video == Video::term && display) {
    static const char leave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
    ssize_t ignored = ::write(STDOUT_FILENO, leave, sizeof leave - 1);
    (void)ignored;
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_signals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_break_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = on_fatal_signal;
  sa.sa_flags = 0;
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
}

void close_display() {
  capture_flush();
  if (display) {
    display->close();
    display.reset();
  }
}

void open_display() {
  if (display) return;
  std::unique_ptr<Display> d;
  switch (video) {
#ifdef TWIRL_WITH_SDL
    case Video::sdl: d = make_sdl_display(); break;
#else
    case Video::sdl: break;  // boot never chooses it in a build without the window
#endif
    case Video::term: d = make_term_display(); break;
    case Video::none: d = make_none_display(); break;
  }
  if (d && d->open()) {
    display = std::move(d);
    return;
  }
  // No window here: go on as the terminal where standard output can show it,
  // otherwise without a picture. Said once, whatever the number of mode sets.
  const bool try_term = video == Video::sdl && stdout_tty;
  if (!display_failed_once) {
    std::fprintf(stderr, "%s display cannot be opened here; going on as %s\n",
                 video == Video::sdl ? "sdl" : "term", try_term ? "term" : "none");
    display_failed_once = true;
  }
  if (try_term) {
    d = make_term_display();
    if (d && d->open()) {
      video = Video::term;
      display = std::move(d);
      return;
    }
  }
  video = Video::none;
  display = make_none_display();
  display->open();
}

}  // namespace

void boot() {
  stdout_tty = ::isatty(STDOUT_FILENO) != 0;
#ifndef TWIRL_WITH_SDL
  // No window in this build: the picture goes to the terminal where there is one.
  video = stdout_tty ? Video::term : Video::none;
#endif
  if (const char* v = std::getenv("TWIRL_VIDEO"); v && *v) {
#ifdef TWIRL_WITH_SDL
    if (!std::strcmp(v, "sdl")) video = Video::sdl;
#else
    if (!std::strcmp(v, "sdl")) bad_setting("TWIRL_VIDEO: this build has no window (sdl); use term or none");
#endif
    else if (!std::strcmp(v, "term")) video = Video::term;
    else if (!std::strcmp(v, "none")) video = Video::none;
    else bad_setting(std::string("TWIRL_VIDEO: unknown display '") + v + "' (sdl, term or none)");
  }
  if (const char* keys = std::getenv("TWIRL_KEYS")) {
    std::vector<ScriptStep> steps;
    std::string bad;
    if (!parse_key_script(keys, steps, bad))
      bad_setting("TWIRL_KEYS: unknown token '" + bad + "'");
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
  install_signals();
  at_exit(machine::timer_shutdown);
  if (terminal_raw_mode()) at_exit(terminal_restore);
  at_exit(close_display);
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

void video_mode_leaving() { capture_flush(); }

void video_mode_set(std::uint8_t mode) {
  if (mode == 0x13) {
    open_display();
    last_show_us = 0;
  } else {
    close_display();
    // Mode 3 gives an empty text screen.
    if (stdout_tty) {
      std::fputs("\x1b[H\x1b[2J\x1b[3J", stdout);
      std::fflush(stdout);
    } else {
      machine::console_new_page();
    }
  }
}

void palette_changed() {}

void frame_written(const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::uint32_t number) {
  frames = number;
  capture_frame(frame, dac, number);
  if (!display) return;
  const std::uint64_t now = now_us();
  const std::uint64_t period = 1000000 / static_cast<std::uint64_t>(display->max_rate_hz());
  if (last_show_us != 0 && now - last_show_us < period) return;
  last_show_us = now ? now : 1;
  display->show(frame, dac);
}

std::uint64_t uptime_ms() { return now_us() / 1000; }

void at_exit(void (*action)()) {
  const int n = action_count.load();
  if (n < max_actions) {
    actions[n] = action;
    action_count.store(n + 1);
  }
}

void exit_process(int code) {
  if (!exiting.exchange(true)) {
    for (int i = action_count.load() - 1; i >= 0; --i) actions[i]();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

bool stdout_is_terminal() { return stdout_tty; }

}  // namespace host
