// The frame drawn in the terminal the program runs in: the alternate screen while
// the machine is in mode 13h, two pixels to a cell in 24-bit colour. Drawing runs
// on a thread of its own that always takes the newest frame, so a slow terminal
// drops frames instead of slowing the loop. The top two rows are left to console
// text (the compact prototyper's readout), which goes on reaching the terminal
// through standard output between redraws.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/display.h"
#include "platform/host/term_render.h"

namespace host {
namespace {

constexpr int frame_bytes = 320 * 200;
// Colours, cursor and the main screen back as they were.
constexpr char leave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// One write per redraw: the terminal takes a redraw whole between two pieces of
// console text. Waits out a full terminal rather than dropping half a sequence.
void write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, 100);
    } else if (n < 0 && errno != EINTR) {
      return;  // the terminal has gone; nothing left to draw on
    }
  }
}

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
    if (!::isatty(STDOUT_FILENO) || !term || !*term || !std::strcmp(term, "dumb")) return false;
    std::fflush(stdout);
    static const char enter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
    write_all(enter, sizeof enter - 1);
    renderer_.forget();
    // Mode 13h starts black: frame buffer cleared, and index 0 black until the
    // picture's palette is loaded.
    std::memset(pending_frame_, 0, sizeof pending_frame_);
    std::memset(pending_dac_, 0, sizeof pending_dac_);
    pending_ = true;
    stopping_ = false;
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
    wake_.notify_one();
    drawer_.join();
    std::fflush(stdout);
    write_all(leave, sizeof leave - 1);
  }

  void restore_in_signal() noexcept override {
    ssize_t ignored = ::write(STDOUT_FILENO, leave, sizeof leave - 1);
    (void)ignored;
  }

  ~TermDisplay() override { close(); }

  void show(const std::uint8_t* frame, const std::uint8_t (*dac)[3]) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      std::memcpy(pending_frame_, frame, sizeof pending_frame_);
      std::memcpy(pending_dac_, dac, sizeof pending_dac_);
      pending_ = true;
    }
    wake_.notify_one();
  }

  int max_rate_hz() const override { return 30; }

 private:
  void draw_loop() {
    std::string out;
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [this] { return pending_ || stopping_; });
        if (stopping_) return;
        std::memcpy(frame_, pending_frame_, sizeof frame_);
        std::memcpy(dac_, pending_dac_, sizeof dac_);
        pending_ = false;
      }
      int cols, rows;
      terminal_size(cols, rows);
      out.clear();
      renderer_.render(frame_, dac_, cols, rows, out);
      if (!out.empty()) write_all(out.data(), out.size());
    }
  }

  std::thread drawer_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool pending_ = false, stopping_ = false;
  std::uint8_t pending_frame_[frame_bytes];
  std::uint8_t pending_dac_[256][3];
  // The drawing thread's own.
  std::uint8_t frame_[frame_bytes];
  std::uint8_t dac_[256][3];
  TermRenderer renderer_;
};

}  // namespace

std::unique_ptr<Display> open_term_display() { return open_display_of<TermDisplay>(); }

}  // namespace host
