// The frame drawn in the terminal the program runs in: the alternate screen while
// the machine is in mode 13h, as real pixels where the terminal draws them (its
// graphics protocol or sixel, term_graphics.h), else two pixels to a cell in
// 24-bit colour. Which one is asked of the terminal at start-up. Drawing runs
// on a thread of its own that always takes the newest frame, so a slow terminal
// drops frames instead of slowing the loop, and a stalled one holds up only that
// thread. The top two rows are left to console
// text (the compact prototyper's readout), which goes on reaching the terminal
// through standard output between redraws.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/core.h"
#include "platform/host/host.h"
#include "platform/host/settings.h"
#include "platform/native/display.h"
#include "platform/native/term_graphics.h"
#include "platform/native/term_out.h"
#include "platform/native/term_render.h"
#include "platform/native/terminal.h"

namespace host {
namespace {

// Colours, cursor and the main screen back as they were.
constexpr char leave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char enter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
// How long the way in and out waits for a terminal that has stopped reading.
constexpr int leave_budget_ms = 500;
constexpr int signal_budget_ms = 100;

// How long the terminal has to answer what it draws: far more than a terminal
// here takes, room for a slow link.
constexpr int answer_budget_ms = 1000;

// Chosen at start-up (term_display_choose), before any display opens.
TermWay way = TermWay::blocks;
TermAnswers answers;
int asked_cols = 0, asked_rows = 0;  // the terminal's size when it was asked
// Inside a multiplexer: which way was taken and how to force another, said once a
// picture was shown, after the program's last line (over the picture it would tear it).
std::string untold_note;

void terminal_size(int& cols, int& rows, int* px_w = nullptr, int* px_h = nullptr) {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  } else {
    cols = 80;
    rows = 24;
    ws.ws_xpixel = ws.ws_ypixel = 0;
  }
  if (!px_w) return;
  *px_w = ws.ws_xpixel;
  *px_h = ws.ws_ypixel;
  if (*px_w > 0 && *px_h > 0) return;
  // The size in pixels the terminal told, or its cell's, for the cells there are now;
  // a common cell where it told neither.
  int cell_w = 8, cell_h = 16;
  if (answers.cell_w > 0 && answers.cell_h > 0) {
    cell_w = answers.cell_w;
    cell_h = answers.cell_h;
  } else if (answers.px_w > 0 && answers.px_h > 0 && asked_cols > 0 && asked_rows > 0) {
    cell_w = std::max(1, answers.px_w / asked_cols);
    cell_h = std::max(1, answers.px_h / asked_rows);
  }
  *px_w = cols * cell_w;
  *px_h = rows * cell_h;
}

// A terminal inside a multiplexer: the answers would be the multiplexer's.
const char* multiplexer() {
  const char* tmux = std::getenv("TMUX");
  const char* sty = std::getenv("STY");
  const char* term = std::getenv("TERM");
  if (tmux && *tmux) return "tmux";
  if (sty && *sty) return "screen";
  if (term && !std::strncmp(term, "tmux", 4)) return "tmux";
  if (term && !std::strncmp(term, "screen", 6)) return "screen";
  return nullptr;
}

class TermDisplay final : public Display {
 public:
  bool open() override {
    const char* term = std::getenv("TERM");
    if (!term || !*term || !std::strcmp(term, "dumb") || !term_out_open()) return false;
    std::fflush(stdout);
    if (!untold_note.empty()) {
      say_again_at_end(untold_note);
      untold_note.clear();
    }
    // What the way of drawing takes over is given back first on the way out.
    leave_.clear();
    enter_ = enter;
    if (way == TermWay::kitty) leave_ += kitty_delete;
    if (way == TermWay::sixel) {
      enter_ += "\x1b[?80l\x1b[?1070l";  // each image at the cursor; registers shared by the images
      if (answers.sixel_scrolling_mode) leave_ += answers.sixel_scrolling_mode == 1 ? "\x1b[?80h" : "\x1b[?80l";
      if (answers.private_registers_mode) leave_ += answers.private_registers_mode == 1 ? "\x1b[?1070h" : "\x1b[?1070l";
    }
    leave_ += leave;
    term_out_write(enter_.data(), enter_.size(), leave_budget_ms);
    renderer_.forget();
    renderer_.frame_size(screen_width(), screen_height());
    pixels_drawn_ = false;
    mailbox_.start(true, static_cast<std::size_t>(screen_width()) * screen_height());
    abandon_ = false;
    given_back_ = false;
    // Signals belong to the program's own threads, never to the drawing one.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    drawer_ = std::thread([this] { draw_loop(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
  }

  void close() override {
    if (!drawer_.joinable()) return;
    abandon_ = true;
    mailbox_.stop();
    drawer_.join();
    std::fflush(stdout);
    // A redraw the drawer gave up on may have left a sequence half-sent: cancel it.
    const std::string cancel_and_leave = "\x18" + leave_;
    term_out_write(cancel_and_leave.data(), cancel_and_leave.size(), leave_budget_ms);
  }

  // Also on a stop (Ctrl-Z): nothing is drawn on the main screen until resume().
  void restore_in_signal() noexcept override {
    given_back_ = true;
    abandon_ = true;
    term_out_write_in_signal(leave_.data(), leave_.size(), signal_budget_ms, true);
  }

  // Continued after a stop: the alternate screen again, and the whole frame.
  void resume() override {
    mailbox_.tell([this] {
      retake_ = true;
      mailbox_.again();
    });
  }

  ~TermDisplay() override { close(); }

  void show(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) override { mailbox_.put(frame, dac); }

  int max_rate_hz() const override { return 30; }
  bool takes_terminal() const override { return true; }
  std::string title_note() override {
    std::lock_guard<std::mutex> guard(note_lock_);
    return note_;
  }

 private:
  void draw_loop() {
    std::string out;
    for (;;) {
      bool retake;
      {
        std::unique_lock<std::mutex> guard = mailbox_.hold();
        mailbox_.wait(guard, [] { return false; });
        if (mailbox_.stopped()) return;
        mailbox_.take(frame_, dac_);
        retake = retake_;
        retake_ = false;
      }
      if (retake) {
        given_back_ = false;
        abandon_ = false;
        renderer_.forget();
        pixels_drawn_ = false;
        term_out_write(enter_.data(), enter_.size(), leave_budget_ms);
      }
      if (given_back_) continue;
      out.clear();
      if (way == TermWay::blocks) {
        int cols, rows;
        terminal_size(cols, rows);
        renderer_.render(frame_.data(), dac_, cols, rows, out);
      } else {
        render_pixels(out);
      }
      // The newest frame waits while this one is written; a terminal that stops
      // reading holds up only this thread, and only until the display closes or
      // gives the terminal back.
      if (!out.empty() && !term_out_write(out.data(), out.size(), -1, &abandon_)) {
        renderer_.forget();
        pixels_drawn_ = false;
      } else if (!out.empty()) {
        ++drawn_;
        bytes_ += out.size();
      }
      count_cost();
    }
  }

  // In pixels, the bytes a frame costs and the frames the terminal took in the
  // last second, for the title: a slow link shows as fewer frames, not as a lag.
  void count_cost() {
    if (way == TermWay::blocks) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - counted_since_ < std::chrono::seconds(1)) return;
    const double seconds = std::chrono::duration<double>(now - counted_since_).count();
    if (drawn_ > 0) kb_a_frame_ = static_cast<long>((bytes_ / drawn_ + 512) / 1024);
    char note[96];
    std::snprintf(note, sizeof note, " \u00b7 %s %ld KB a frame, %.0f a second", term_way_name(way), kb_a_frame_,
                  drawn_ / seconds);
    {
      std::lock_guard<std::mutex> guard(note_lock_);
      note_ = note;
    }
    counted_since_ = now;
    drawn_ = 0;
    bytes_ = 0;
  }

  // The frame as pixels: all of it, unless nothing changed since the last one
  // drawn; on a new layout the area around the picture black first.
  void render_pixels(std::string& out) {
    int cols, rows, px_w, px_h;
    terminal_size(cols, rows, &px_w, &px_h);
    const PixelLayout l = pixel_layout(cols, rows, px_w, px_h, screen_width(), screen_height());
    const bool same_dac = pixels_drawn_ && !std::memcmp(dac_, drawn_dac_, sizeof dac_);
    if (pixels_drawn_ && l == layout_ && same_dac && frame_ == drawn_frame_) return;
    if (!pixels_drawn_ || !(l == layout_)) {
      out +=
          "\x1b"
          "7\x1b[";
      out += std::to_string(l.text_rows + 1);
      out +=
          ";1H\x1b[40m\x1b[J\x1b[0m\x1b"
          "8";
    }
    if (way == TermWay::kitty) kitty_frame(frame_.data(), dac_, screen_width(), screen_height(), l, out);
    else sixel_frame(frame_.data(), dac_, screen_width(), screen_height(), l, !same_dac || !(l == layout_), out);
    layout_ = l;
    drawn_frame_ = frame_;
    std::memcpy(drawn_dac_, dac_, sizeof dac_);
    pixels_drawn_ = true;
  }

  std::thread drawer_;
  FrameMailbox mailbox_;
  bool retake_ = false;  // under the mailbox's lock
  // Set to give up a redraw the terminal is not taking.
  std::atomic<bool> abandon_{false};
  std::atomic<bool> given_back_{false};
  // Written before the drawing thread starts, read by it and by a signal handler.
  std::string enter_, leave_;
  // The drawing thread's own.
  std::vector<std::uint8_t> frame_;
  std::uint8_t dac_[256][3];
  TermRenderer renderer_;
  bool pixels_drawn_ = false;
  PixelLayout layout_;
  std::vector<std::uint8_t> drawn_frame_;
  std::uint8_t drawn_dac_[256][3];
  std::chrono::steady_clock::time_point counted_since_ = std::chrono::steady_clock::now();
  long drawn_ = 0, kb_a_frame_ = 0;
  std::size_t bytes_ = 0;
  std::mutex note_lock_;
  std::string note_;
};

}  // namespace

std::unique_ptr<Display> open_term_display() { return open_display_of<TermDisplay>(); }

void read_term_setting() {
  const char* v = std::getenv("TWIRL_TERM");
  if (!v) return;
  for (const TermWay w : {TermWay::kitty, TermWay::sixel, TermWay::blocks})
    if (!std::strcmp(v, term_way_name(w))) return;
  bad_setting(std::string("TWIRL_TERM: unknown way of drawing '") + v + "' (kitty, sixel or blocks)");
}

void term_display_choose(std::vector<std::uint8_t>& typed) {
  bool forced = false;
  if (const char* v = std::getenv("TWIRL_TERM")) {
    for (const TermWay w : {TermWay::kitty, TermWay::sixel, TermWay::blocks})
      if (!std::strcmp(v, term_way_name(w))) way = w;
    forced = true;
    // Half blocks need nothing of the terminal; pixels still want its sizes and modes.
    if (way == TermWay::blocks) return;
  }
  if (const char* inside = multiplexer()) {
    if (!forced)
      untold_note = std::string("term display: inside ") + inside +
                    " the terminal cannot be asked what it draws; half blocks"
                    " (TWIRL_TERM=kitty or TWIRL_TERM=sixel forces pixels)";
    return;
  }
  // The Linux console draws neither, and would show the query's text.
  const char* term = std::getenv("TERM");
  if (term && !std::strcmp(term, "linux")) return;
  if (!terminal_input_active() || !term_out_active()) return;
  terminal_size(asked_cols, asked_rows);
  term_out_write(term_query, std::strlen(term_query), answer_budget_ms);
  std::vector<std::uint8_t> bytes;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    terminal_read(bytes);
    read_term_answers(bytes, answers, typed);
    if (answers.finished) break;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= answer_budget_ms) break;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min(20L, answer_budget_ms - waited)));
  }
  typed.insert(typed.end(), bytes.begin(), bytes.end());
  if (!forced) way = term_way_for(answers);
}

}  // namespace host
