// The stand-in machine realised in a browser page: the page's canvas is the monitor,
// its keyboard events are the keyboard, its clock is the timer's crystal, and the text
// panel beside the canvas is the terminal. The page (web/page.js) lends the module a
// `page` object; everything here reaches it through the small functions below.
//
// The programs are loops that never return to the page on their own. The loop gives the
// page its turn only where a monitor would show a frame (at most once a display frame)
// and while the program waits for a key, so between two presentations it runs flat out
// and its frame counter measures drawing, as on the machine it was written for.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/capture.h"
#include "platform/host/core.h"
#include "platform/host/host.h"
#include "platform/host/key_script.h"
#include "platform/host/layout_check.h"
#include "platform/host/pace.h"
#include "platform/host/settings.h"
#include "platform/host/status.h"
#include "platform/doors.h"
#include "web/host/page_keys.h"

// clang-format off
// The screen is 320x200 in mode 13h, larger in a linear mode (the lab's).
EM_JS(void, page_present, (const std::uint8_t* frame, const std::uint8_t* dac, std::uint32_t number, int width, int height), {
  Module.page.present(HEAPU8.subarray(frame, frame + width * height), HEAPU8.subarray(dac, dac + 768), number >>> 0,
                      width, height);
});
EM_JS(void, page_mode_set, (int mode), { Module.page.modeSet(mode); });
// The next key event as code, shift, ctrl and alt; false when none is waiting.
EM_JS(bool, page_next_key, (char* code, int size, int* mods), {
  const k = Module.page.nextKey();
  if (!k) return false;
  stringToUTF8(k.code, code, size);
  HEAP32[mods >> 2] = (k.shift ? 1 : 0) | (k.ctrl ? 2 : 0) | (k.alt ? 4 : 0);
  return true;
});
// A turn for the page that costs no more than the turn itself: a message to ourselves
// comes back without the clamping a zero timeout gets after a few rounds.
EM_ASYNC_JS(void, page_yield, (), { await Module.page.yieldTurn(); });
// Waits up to ms, less when a key comes.
EM_ASYNC_JS(void, page_wait, (int ms), { await Module.page.wait(ms); });
// Waits ms whatever comes: the machine held back by its pace.
EM_ASYNC_JS(void, page_sleep, (int ms), { await Module.page.sleep(ms); });
// The title (program, engine, filter, pace) and the pace as 0 486, 1 display, 2 off.
EM_JS(void, page_status, (const char* title, int pace), { Module.page.status(UTF8ToString(title), pace); });
// A pace chosen on the page since the last look, in the same numbers; -1 for none.
EM_JS(int, page_pace_wanted, (), { return Module.page.paceWanted(); });
// clang-format on

namespace host {
namespace {

std::optional<KeyScript> script;
bool graphics = false;

// A frame written but not yet shown (the loop went on before the display's next
// frame was due): shown when the program next waits, so the last picture is never lost.
const std::uint8_t* unshown_frame = nullptr;
const std::uint8_t (*unshown_dac)[3] = nullptr;

// The display's frame period: the page's own animation rate is not known to the
// module, so the common 60 Hz; the VGA's 70 Hz would only show frames the page drops.
constexpr int display_hz = 60;

double next_tick_ms = 0;

double now_ms() { return emscripten_get_now(); }

// The clock as the frame path last read it at the end of a pass, for the next pass's poll:
// nothing but the program's own bookkeeping lies between the two, so the pass reads the
// page's clock (a call out to the browser, a few per cent of an unpaced loop's time) once
// instead of twice. A turn given to the page lets time pass and drops it.
double pass_end_ms = -1;

std::uint64_t now_us() {
  pass_end_ms = now_ms();
  return static_cast<std::uint64_t>(pass_end_ms * 1000);
}

void page_turn_taken() { pass_end_ms = -1; }
const double started_ms = now_ms();

// The machine's pace, the titles' text and when a frame is shown, as the native
// host keeps them. Ctrl+F12 and the page's Pace choice change the pace.
FrameCore core;

constexpr Pace paces[] = {Pace::cpu486, Pace::display, Pace::off};
int pace_number(Pace p) { return p == Pace::cpu486 ? 0 : p == Pace::display ? 1 : 2; }


// The ticks the timer owes by the page's clock at now. A page in the background gets no
// turns for a while: the timer does not catch up with a burst, as the native one does not.
void deliver_ticks(double now) {
  const double period = pit_divisor() * 1000.0 / pit_input_hz;
  if (now - next_tick_ms > 4 * period) next_tick_ms = now;
  while (now >= next_tick_ms) {
    pit_tick();
    next_tick_ms += period;
  }
}

// Holds the machine back until until_us by the page's clock; the page has its turns
// meanwhile. The timer goes on ticking through the wait, as the native one does on its
// own thread: woken at each tick, the wait never leaves the gap that the timer takes
// for a page in the background.
void wait_until(std::uint64_t until_us) {
  const double tick_us = pit_divisor() * 1e6 / pit_input_hz;
  for (std::uint64_t now = now_us(); now < until_us; now = now_us()) {
    const double slice_us = std::min(static_cast<double>(until_us - now), tick_us);
    page_sleep(static_cast<int>(std::ceil(slice_us / 1000)));
    page_turn_taken();
    deliver_ticks(now_ms());
  }
}

void present(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) {
  page_present(frame, &dac[0][0], core.frames(), screen_width(), screen_height());
  core.shown_at(now_us());
  unshown_frame = nullptr;
}

// The canvas and the page's clock, as the core sees them.
class PagePresenter final : public Presenter {
 public:
  bool showing() override { return graphics; }
  int rate_hz() override { return display_hz; }
  std::uint64_t now_us() override { return host::now_us(); }
  void wait_until(std::uint64_t until_us) override { host::wait_until(until_us); }
  void present(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) override {
    host::present(frame, dac);
    std::fflush(stdout);
  }
  void passed_over(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) override {
    unshown_frame = frame;
    unshown_dac = dac;
  }
  // Unpaced, the page still gets its turn once a frame is shown.
  void pass_done(bool presented) override {
    if (presented) {
      page_yield();
      page_turn_taken();
    }
  }
  // The page's title and its Pace choice, kept to what runs now (the choice also
  // before the loop has begun, when the title is the program's name alone).
  void show_status(const std::string& title, Pace pace) override { page_status(title.c_str(), pace_number(pace)); }
};
PagePresenter presenter;

void take_page_keys() {
  char code[32];
  int mods = 0;
  // The page has no full screen or picture of its own to take: Alt+Enter is Enter there.
  static const HostKeyActions page_takes{[] { core.pace_key(); }, nullptr, nullptr};
  while (page_next_key(code, sizeof code, &mods)) deliver(page_key(code, mods & 1, mods & 2, mods & 4), page_takes);
  const int wanted = page_pace_wanted();
  if (wanted >= 0 && wanted < 3) core.set_pace(paces[wanted]);
  core.status_if_pace_changed(presenter);
}

}  // namespace

void boot() {
  // The page runs each program in a fresh module, where the timer never gets a
  // thread: its ticks are handed out by the page's clock at every look at the keyboard.
  pit_manual(true);
  next_tick_ms = now_ms();
  read_run_settings(script);
  // A page shows the picture, so unless asked otherwise the machine runs as the 486 did.
  core.set_pace(Pace::cpu486);
  if (const std::optional<Pace> given = read_pace_setting()) core.set_pace(*given);
  core.show_status(presenter);
  // The last frame of a run that ends without a mode set is still captured.
  program_end::at_exit([] { capture_flush(); });
}

// Called once a pass: the clock is read once for the key script and the timer, since each
// reading is a call out to the page's clock, which an unpaced loop would otherwise make
// several times a frame.
void poll() {
  const double now = pass_end_ms >= 0 ? pass_end_ms : now_ms();
  pass_end_ms = -1;
  if (script) script->feed(core.frames(), static_cast<std::uint64_t>(now - started_ms));
  deliver_ticks(now);
  take_page_keys();
}

// The page's keys can always come.
void keyboard_empty() {}

// The page scales the canvas to its own room.
bool screen_room(int&, int&) { return false; }

void idle() {
  std::fflush(stdout);
  if (unshown_frame) present(unshown_frame, unshown_dac);
  page_wait(4);
  page_turn_taken();
  deliver_ticks(now_ms());
}

bool video_mode_leaving() { return capture_flush(); }

void video_mode_set(std::uint8_t mode) {
  graphics = mode == 0x13;
  unshown_frame = nullptr;
  core.mode_set();
  std::fflush(stdout);
  page_mode_set(mode);
}

bool frame_written(const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::uint32_t number) {
  return core.frame_written(presenter, frame, dac, number);
}

void status(const RunStatus& run) { core.status(presenter, run); }

// The text panel stands beside the picture, as a terminal beside a window: a mode
// 13h set clears it too, so what a program writes in graphics lands on a clean screen.
bool picture_beside_text() { return true; }

void file_opened_for_reading(int fd, const char* name) {
  const std::string line = layout_warning(fd, name, program_invocation_short_name);
  if (line.empty()) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
  // The end of the graphics mode clears the text panel.
  say_again_at_end(line);
}

std::uint64_t uptime_ms() { return static_cast<std::uint64_t>(now_ms() - started_ms); }

// The text panel is a screen: it is addressed (cleared, the cursor moved) as a terminal is.
bool stdout_is_terminal() { return true; }

void process_ending(int code) { emscripten_force_exit(code); }

}  // namespace host
