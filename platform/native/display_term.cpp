// The frame drawn in the terminal the program runs in: the alternate screen while
// the machine is in mode 13h, two pixels to a cell in 24-bit colour. Drawing runs
// on a thread of its own that always takes the newest frame, so a slow terminal
// drops frames instead of slowing the loop, and a stalled one holds up only that
// thread. The top two rows are left to console
// text (the compact prototyper's readout), which goes on reaching the terminal
// through standard output between redraws.
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "platform/native/display.h"
#include "platform/native/term_out.h"
#include "platform/native/term_render.h"

namespace host {
namespace {

// Colours, cursor and the main screen back as they were.
constexpr char leave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char enter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
// How long the way in and out waits for a terminal that has stopped reading.
constexpr int leave_budget_ms = 500;
constexpr int signal_budget_ms = 100;

void terminal_size(int& cols, int& rows) {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  } else {
    cols = 80;
    rows = 24;
  }
}

class TermDisplay final : public Display {
 public:
  bool open() override {
    const char* term = std::getenv("TERM");
    if (!term || !*term || !std::strcmp(term, "dumb") || !term_out_open()) return false;
    std::fflush(stdout);
    term_out_write(enter, sizeof enter - 1, leave_budget_ms);
    renderer_.forget();
    renderer_.frame_size(screen_width(), screen_height());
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
    static const char cancel_and_leave[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";
    term_out_write(cancel_and_leave, sizeof cancel_and_leave - 1, leave_budget_ms);
  }

  // Also on a stop (Ctrl-Z): nothing is drawn on the main screen until resume().
  void restore_in_signal() noexcept override {
    given_back_ = true;
    abandon_ = true;
    term_out_write_in_signal(leave, sizeof leave - 1, signal_budget_ms, true);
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
        term_out_write(enter, sizeof enter - 1, leave_budget_ms);
      }
      if (given_back_) continue;
      int cols, rows;
      terminal_size(cols, rows);
      out.clear();
      renderer_.render(frame_.data(), dac_, cols, rows, out);
      // The newest frame waits while this one is written; a terminal that stops
      // reading holds up only this thread, and only until the display closes or
      // gives the terminal back.
      if (!out.empty() && !term_out_write(out.data(), out.size(), -1, &abandon_)) renderer_.forget();
    }
  }

  std::thread drawer_;
  FrameMailbox mailbox_;
  bool retake_ = false;  // under the mailbox's lock
  // Set to give up a redraw the terminal is not taking.
  std::atomic<bool> abandon_{false};
  std::atomic<bool> given_back_{false};
  // The drawing thread's own.
  std::vector<std::uint8_t> frame_;
  std::uint8_t dac_[256][3];
  TermRenderer renderer_;
};

}  // namespace

std::unique_ptr<Display> open_term_display() { return open_display_of<TermDisplay>(); }

}  // namespace host
