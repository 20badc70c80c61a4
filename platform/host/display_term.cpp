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

#include "platform/host/display.h"
#include "platform/host/host.h"
#include "platform/host/term_out.h"
#include "platform/host/term_render.h"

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
    pending_frame_.assign(static_cast<std::size_t>(screen_width()) * screen_height(), 0);
    frame_.assign(pending_frame_.size(), 0);
    // Mode 13h starts black: frame buffer cleared, and index 0 black until the
    // picture's palette is loaded.
    std::memset(pending_dac_, 0, sizeof pending_dac_);
    pending_ = true;
    stopping_ = false;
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
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    abandon_ = true;
    wake_.notify_one();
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
    term_out_write_in_signal(leave, sizeof leave - 1, signal_budget_ms);
  }

  // Continued after a stop: the alternate screen again, and the whole frame.
  void resume() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      retake_ = true;
      pending_ = true;
    }
    wake_.notify_one();
  }

  ~TermDisplay() override { close(); }

  void show(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      std::memcpy(pending_frame_.data(), frame, pending_frame_.size());
      std::memcpy(pending_dac_, dac, sizeof pending_dac_);
      pending_ = true;
    }
    wake_.notify_one();
  }

  int max_rate_hz() const override { return 30; }
  bool takes_terminal() const override { return true; }

 private:
  void draw_loop() {
    std::string out;
    for (;;) {
      bool retake;
      {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [this] { return pending_ || stopping_; });
        if (stopping_) return;
        frame_ = pending_frame_;
        std::memcpy(dac_, pending_dac_, sizeof dac_);
        pending_ = false;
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
  std::mutex lock_;
  std::condition_variable wake_;
  bool pending_ = false, stopping_ = false, retake_ = false;
  // Set to give up a redraw the terminal is not taking.
  std::atomic<bool> abandon_{false};
  std::atomic<bool> given_back_{false};
  std::vector<std::uint8_t> pending_frame_;
  std::uint8_t pending_dac_[256][3];
  // The drawing thread's own.
  std::vector<std::uint8_t> frame_;
  std::uint8_t dac_[256][3];
  TermRenderer renderer_;
};

}  // namespace

std::unique_ptr<Display> open_term_display() { return open_display_of<TermDisplay>(); }

}  // namespace host
