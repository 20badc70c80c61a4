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
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/host/capture.h"
#include "platform/host/display.h"
#include "platform/host/key_script.h"
#include "platform/host/layout_check.h"
#include "platform/host/pace.h"
#include "platform/host/settings.h"
#include "platform/host/status.h"
#include "platform/host/term_out.h"
#include "platform/host/terminal.h"
#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/program_end.h"

namespace host {
namespace {

using clock = std::chrono::steady_clock;
const clock::time_point started = clock::now();

int kind = 0;                      // of display_kinds
std::unique_ptr<Display> display;  // open while the machine is in mode 13h
// The open display, for a signal handler: set once it is open, cleared before it closes.
std::atomic<Display*> shown{nullptr};

std::optional<KeyScript> script;
EscapeDecoder decoder;
std::vector<std::uint8_t> term_bytes;
std::vector<TermKey> term_keys;

// The pace: Ctrl+F12 changes it from the window's thread.
std::atomic<Pace> pace{Pace::off};
bool pace_given = false;
Pace pace_shown = Pace::off;
PassClock pass_clock;
// What the loop runs, as it last said; nullptr until it says.
const char* engine_run = nullptr;
const char* filter_run = nullptr;
std::string title_shown;
bool terminal_titled = false;
// "sdl display cannot be opened here; going on as term".
bool fell_back = false;
// The machine's own lines on standard error, said again once the program has
// ended: a clear of the text screen, or the picture drawn over the terminal, may
// have taken them from view.
std::vector<std::string> end_lines;

std::uint64_t last_pump_us = 0;
std::uint64_t last_show_us = 0;
std::uint32_t frames = 0;
bool stdout_tty = false;

std::uint64_t now_us() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - started).count());
}

void close_display() {
  capture_flush();
  if (display) {
    shown.store(nullptr);
    display->close();
    display.reset();
  }
}

void say_again_at_end() {
  std::fflush(stdout);
  for (const std::string& line : end_lines) std::fprintf(stderr, "%s\n", line.c_str());
}

void say_again_later(const std::string& line) {
  if (end_lines.empty()) program_end::at_exit(say_again_at_end);
  end_lines.push_back(line);
}

// The kind that goes on in place of one that cannot open: the next that can, and
// the last kind where none says it can. Said once, whatever the number of tries.
int stand_in_for(int failed) {
  int k = display_kind_count - 1;
  for (int next = failed + 1; next < display_kind_count; ++next)
    if (display_kinds[next].can_open && display_kinds[next].can_open()) {
      k = next;
      break;
    }
  if (!fell_back) {
    fell_back = true;
    const std::string line = std::string(display_kinds[failed].name) + " display cannot be opened here; going on as " +
                             display_kinds[k].name;
    std::fprintf(stderr, "%s\n", line.c_str());
    say_again_later(line);
  }
  return k;
}

bool headless() { return kind == display_kind_count - 1; }

bool terminal_takes_titles() {
  const char* term = std::getenv("TERM");
  // Headless, nobody watches: the terminal gets only what the program writes.
  return term_out_active() && !headless() && term && *term && std::strcmp(term, "dumb") != 0 &&
         std::strcmp(term, "linux") != 0;
}

// How long a title waits for a terminal that has stopped reading: a title is
// worth less than a frame.
constexpr int title_budget_ms = 100;

void write_title(const std::string& sequence) {
  std::fflush(stdout);
  term_out_write(sequence.data(), sequence.size(), title_budget_ms);
}

void end_terminal_title() {
  const char* end = terminal_title_end();
  term_out_write(end, std::strlen(end), title_budget_ms);
}

void end_terminal_title_in_signal() {
  const char* end = terminal_title_end();
  term_out_write_in_signal(end, std::strlen(end), title_budget_ms);
}

// Back from a stop (Ctrl-Z, fg): the terminal's own title was put back, so it is
// kept again and ours shown.
void title_again() { write_title(terminal_title_sequence(title_shown, true)); }

// The window's and the terminal's titles, kept to what runs now.
void show_status() {
  pace_shown = pace.load();
  std::string title = status_title(program_invocation_short_name, engine_run, filter_run, pace_shown);
  if (title == title_shown) return;
  title_shown = std::move(title);
  if (display) display->set_title(title_shown);
  if (engine_run && terminal_takes_titles()) {
    write_title(terminal_title_sequence(title_shown, !terminal_titled));
    if (!terminal_titled) program_end::at_exit(end_terminal_title, end_terminal_title_in_signal, title_again);
    terminal_titled = true;
  }
}

void wait_until(std::uint64_t until_us) {
  const std::uint64_t now = now_us();
  if (until_us > now) std::this_thread::sleep_for(std::chrono::microseconds(until_us - now));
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
  // It could not open after all: go on as the next kind that can stand in for it.
  if (!display) {
    kind = stand_in_for(kind);
    display = display_kinds[kind].open();
    if (!display) {
      kind = display_kind_count - 1;
      display = display_kinds[kind].open();
    }
    if (!pace_given && headless()) pace = Pace::off;
  }
  if (!title_shown.empty()) display->set_title(title_shown);
  shown.store(display.get());
  static const bool closed_at_exit =
      (program_end::at_exit(close_display, restore_display_in_signal, resume_display), true);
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
      const auto stands_in = [](const DisplayKind& d) { return d.open && d.can_open && d.can_open(); };
      do ++kind;
      while (!stands_in(display_kinds[kind]));  // the last kind always does
    }
  }
  read_run_settings(script);
  if (const std::optional<Pace> given = read_pace_setting()) {
    pace = *given;
    pace_given = true;
  }
  // The display is chosen now, before the program prints anything, so a
  // fallback is said before the banner and not wiped by the picture.
  if (display_kinds[kind].can_open && !display_kinds[kind].can_open()) kind = stand_in_for(kind);
  // Shown to a person, the machine runs as the 486 did; headless, as fast as it
  // can, so tests, captures and benchmarks take no longer than they must.
  if (!pace_given) pace = headless() ? Pace::off : Pace::cpu486;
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
      else if (k.kind == TermKey::pace) pace_key();
      else bios_keyboard_store(k.pair);
    }
  }
  if (pace.load() != pace_shown) show_status();
}

void idle() {
  std::fflush(stdout);
  if (display) display->wait(4);
  else ::usleep(4000);
}

bool video_mode_leaving() { return capture_flush(); }

void video_mode_set(std::uint8_t mode) {
  if (mode == 0x13) {
    // A screen of another size than the open display's is a display of its own.
    static int opened_w = 0, opened_h = 0;
    if (display && (opened_w != screen_width() || opened_h != screen_height())) close_display();
    opened_w = screen_width();
    opened_h = screen_height();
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
  const Pace p = pace.load();
  if (p != pace_shown) show_status();
  const std::uint64_t now = now_us();
  const int rate = display->max_rate_hz();
  if (p == Pace::display && engine_run) {
    // One pass a presented frame: the wait is for the display's next frame.
    wait_until(pass_clock.pass_ended(now, p, engine_run, filter_run, rate));
    const std::uint64_t at = now_us();
    last_show_us = at ? at : 1;
    display->show(frame, dac);
  } else {
    const std::uint64_t period = 1000000 / static_cast<std::uint64_t>(rate);
    if (last_show_us == 0 || now - last_show_us >= period) {
      last_show_us = now ? now : 1;
      display->show(frame, dac);
    }
    // The pass as long as the machine's pace makes it: the wait is where the
    // slower machine would still have been drawing.
    wait_until(pass_clock.pass_ended(now, p, engine_run, filter_run, rate));
  }
  if (p != Pace::off) pass_clock.resumed(now_us());
  return true;
}

void status(const char* engine, const char* filter) {
  if (engine == engine_run && filter == filter_run) return;
  engine_run = engine;
  filter_run = filter;
  show_status();
}

bool picture_beside_text() { return stdout_tty && display && display->in_window(); }

void file_opened_for_reading(int fd, const char* name) {
  // Each program reads one picture a run, and that is the one worth a word. A host
  // of many runs in one process (the fuzz targets) would otherwise print a line for
  // every input and keep every one of them for the end.
  static bool looked = false;
  if (looked) return;
  looked = true;
  const std::string line = layout_warning(fd, name, program_invocation_short_name);
  if (line.empty()) return;
  // Not while the picture is drawn over the terminal: the line would tear it.
  const bool terminal_taken = display && display->takes_terminal();
  if (!terminal_taken) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  // On a terminal the end of the graphics mode clears the text screen (and
  // twirlite's readout writes over the top lines before that).
  if (terminal_taken || stdout_tty) say_again_later(line);
}

std::uint64_t uptime_ms() { return now_us() / 1000; }

bool stdout_is_terminal() { return stdout_tty; }

void pace_key() { pace.store(next_pace(pace.load())); }

}  // namespace host
