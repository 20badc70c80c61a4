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
#include "platform/host/core.h"
#include "platform/native/display.h"
#include "platform/host/key_script.h"
#include "platform/host/layout_check.h"
#include "platform/host/pace.h"
#include "platform/host/settings.h"
#include "platform/host/status.h"
#include "files/install_paths.h"
#include "platform/native/term_graphics.h"
#include "platform/native/term_out.h"
#include "platform/native/terminal.h"
#include "platform/doors.h"
#include "text/shown_text.h"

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
std::vector<KeyEvent> term_keys;
// Typed while the terminal was asked what it draws: the first keys read.
std::vector<std::uint8_t> typed_at_start;

// The pace (Ctrl+F12 changes it from the window's thread), the titles' text and
// when a frame is shown.
FrameCore core;
bool pace_given = false;
std::string title_shown;
bool terminal_titled = false;
// "sdl display cannot be opened here; going on as term".
bool fell_back = false;

std::uint64_t last_pump_us = 0;
bool stdout_tty = false;
bool stdin_tty = false;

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
    say_when_display_matters(line);
    say_again_at_end(line);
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
// The display's note after the status, as last written.
std::string note_shown;
void title_again() { write_title(terminal_title_sequence(title_shown + note_shown, true)); }

// The open display and this process's clock, as the core sees them.
class NativePresenter final : public Presenter {
 public:
  bool showing() override { return display != nullptr; }
  int rate_hz() override { return display->max_rate_hz(); }
  std::uint64_t now_us() override { return host::now_us(); }
  void wait_until(std::uint64_t until_us) override {
    const std::uint64_t now = host::now_us();
    if (until_us > now) std::this_thread::sleep_for(std::chrono::microseconds(until_us - now));
  }
  void present(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) override { display->show(frame, dac); }
  // The window's and the terminal's titles, kept to what runs now.
  void show_status(const std::string& title, Pace) override {
    if (title == title_shown) return;
    title_shown = title;
    if (display) display->set_title(title_shown);
    if (has_engine && terminal_takes_titles()) {
      write_title(terminal_title_sequence(title_shown + note_shown, !terminal_titled));
      if (!terminal_titled) program_end::at_exit(end_terminal_title, end_terminal_title_in_signal, title_again);
      terminal_titled = true;
    }
  }
  bool has_engine = false;
};
NativePresenter presenter;

void restore_display_in_signal() {
  if (Display* d = shown.load()) d->restore_in_signal();
}

void resume_display() {
  if (display) display->resume();
}

// The size the open display was opened at: a screen of another size is a display of its own.
int opened_w = 0, opened_h = 0;

void display_opened() {
  opened_w = screen_width();
  opened_h = screen_height();
  if (!title_shown.empty()) display->set_title(title_shown);
  shown.store(display.get());
  static const bool closed_at_exit =
      (program_end::at_exit(close_display, restore_display_in_signal, resume_display), true);
  (void)closed_at_exit;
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
    if (!pace_given && headless()) core.set_pace(Pace::off);
  }
  display_opened();
}

// The window, opened before the mode set for a program that waits for its first
// key with nothing else to send one. It stands black until the picture comes.
bool open_window_for_keys() {
  if (display || std::strcmp(display_kinds[kind].name, "sdl") != 0 || !display_kinds[kind].open) return false;
  display = display_kinds[kind].open();
  if (!display) return false;
  display_opened();
  // Until the loop names what it runs, the title says what the black window is for.
  if (title_shown.empty())
    display->set_title(std::string(program_invocation_short_name) + " \u00b7 waiting for a key in this window");
  return true;
}

// Why no key can come any more, or empty while one can: from a window, from a
// terminal on standard input (read now, or once the program is in its foreground),
// from a key script with steps left.
std::string no_key_can_come() {
  if (display && display->in_window()) return {};
  if (stdin_tty) return {};
  if (script && !script->done()) return {};
  if (open_window_for_keys()) return {};
  return std::string("standard input is not a terminal, no window, ") +
         (script ? "the key script (TWIRL_KEYS) is over" : "no key script (TWIRL_KEYS)");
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
  stdin_tty = ::isatty(STDIN_FILENO) != 0;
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
  read_term_setting();
  if (const std::optional<Pace> given = read_pace_setting()) {
    core.set_pace(*given);
    pace_given = true;
  }
  // The display is chosen now, before the program prints anything; a fallback is
  // said once the display matters (the first key, the first mode set).
  if (display_kinds[kind].can_open && !display_kinds[kind].can_open()) kind = stand_in_for(kind);
  // Shown to a person, the machine runs as the 486 did; headless, as fast as it
  // can, so tests, captures and benchmarks take no longer than they must.
  if (!pace_given) core.set_pace(headless() ? Pace::off : Pace::cpu486);
  if (stdout_tty) term_out_open();
  // Only a display drawing in the terminal waits to be in its foreground; any other
  // reads keys from it there and leaves it alone in the background.
  const bool draws_in_terminal = !std::strcmp(display_kinds[kind].name, "term");
  terminal_raw_mode(draws_in_terminal);
  if (draws_in_terminal) term_display_choose(typed_at_start);
}

void poll() {
  display_matters();
  if (script) script->feed(core.frames(), uptime_ms());
  const std::uint64_t now = now_us();
  if (now - last_pump_us < 1000) return;
  last_pump_us = now;
  if (display) display->pump();
  if (terminal_input_active()) {
    term_bytes.clear();
    term_bytes.swap(typed_at_start);
    terminal_read(term_bytes);
    term_keys.clear();
    const std::uint64_t ms = now / 1000;
    for (std::uint8_t b : term_bytes) decoder.feed(b, ms, term_keys);
    decoder.tick(ms, term_keys);
    // A terminal has no full screen or picture of the host's to take.
    static const HostKeyActions terminal_takes{[] { core.pace_key(); }, nullptr, nullptr};
    for (const KeyEvent& k : term_keys) deliver(k, terminal_takes);
  }
  core.status_if_pace_changed(presenter);
  // The terminal display's cost, as it changes (about once a second).
  if (display && terminal_titled) {
    std::string note = display->title_note();
    if (note != note_shown) {
      note_shown = std::move(note);
      write_title(terminal_title_sequence(title_shown + note_shown, false));
    }
  }
}

bool screen_room(int& width, int& height) {
  return display_kinds[kind].room && display_kinds[kind].room(width, height);
}

void keyboard_empty() {
  const std::string why = no_key_can_come();
  if (why.empty()) return;
  const std::string line =
      std::string(program_invocation_short_name) + ": waiting for a key that cannot come (" + why + "); ending";
  // Not while the picture is drawn over the terminal: it is said once that is put back.
  if (!(display && display->takes_terminal())) {
    machine::host_line_coming();
    std::fprintf(stderr, "%s\n", text::shown_in_line(line).c_str());
  }
  if ((display && display->takes_terminal()) || stdout_tty) say_again_at_end(text::shown_in_line(line));
  program_end::exit_process(program_end::exit_no_key_can_come);
}

void idle() {
  std::fflush(stdout);
  if (display) display->wait(4);
  else ::usleep(4000);
}

bool video_mode_leaving() { return capture_flush(); }

void video_mode_set(std::uint8_t mode) {
  display_matters();
  if (mode == 0x13) {
    if (display && (opened_w != screen_width() || opened_h != screen_height())) close_display();
    open_display();
    core.mode_set();
  } else {
    close_display();
  }
}

bool frame_written(const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::uint32_t number) {
  return core.frame_written(presenter, frame, dac, number);
}

void status(const RunStatus& run) {
  presenter.has_engine = run.engine != nullptr;
  core.status(presenter, run);
}

bool picture_beside_text() { return stdout_tty && display && display->in_window(); }

namespace {
// The fourth row of the text screen: below twirlite's two lines of readout and the
// empty line under them.
constexpr char hint_row[] = "\x1b[4;1H";
}  // namespace

void file_opened_for_reading(int fd, const char* name) {
  // Each program reads one picture a run, and that is the one worth a word. A host
  // of many runs in one process (the fuzz targets) would otherwise print a line for
  // every input and keep every one of them for the end.
  static bool looked = false;
  if (looked) return;
  looked = true;
  const std::string line = layout_warning(fd, name, program_invocation_short_name, converter_command());
  if (line.empty()) return;
  // Not while the picture is drawn over the terminal: the line would tear it.
  const bool terminal_taken = display && display->takes_terminal();
  if (!terminal_taken) {
    // Beside a window the text screen was just cleared, and its top lines are the
    // program's: twirlite writes its readout there with every frame. The line
    // stands below them, where it stays in view while the program runs.
    if (picture_beside_text()) std::fputs(hint_row, stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  // On a terminal the end of the graphics mode clears the text screen (and
  // twirlite's readout writes over the top lines before that).
  if (terminal_taken || stdout_tty) say_again_at_end(line);
}

std::uint64_t uptime_ms() { return now_us() / 1000; }

void process_ending(int) {}

bool stdout_is_terminal() { return stdout_tty; }

void pace_key() { core.pace_key(); }

}  // namespace host
