#include "platform/native/term_out.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace host {
namespace {

std::atomic<int> out_fd{-1};
std::timed_mutex turn;
// The terminal took nothing the last time: console text then tries once and goes
// on, so a stalled terminal costs the loop no more than a system call a line.
std::atomic<bool> stalled{false};
// Console text waits this long for the terminal, as long as it keeps up.
constexpr int console_budget_ms = 250;

long long now_ms() noexcept {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A write that can be given up (a display's thread drawing a frame) is inside its
// write(2) call: a signal handler's lines wait for it to come out, or they would
// land in the middle of the frame, and the rest of the frame after them, ending,
// as the process dies, on half a sequence that eats the shell's next letters.
std::atomic<int> giving_up_writes{0};

// Async-signal-safe: write, poll and clock_gettime only.
bool write_bounded(int fd, const char* data, std::size_t size, int budget_ms,
                   const std::atomic<bool>* give_up) noexcept {
  const long long until = now_ms() + budget_ms;
  while (size > 0) {
    ssize_t n;
    if (give_up) {
      // Said before the look at give_up, so that a handler that has set it and
      // then finds no write going on knows that none will start.
      giving_up_writes.fetch_add(1);
      if (give_up->load()) {
        giving_up_writes.fetch_sub(1);
        return false;
      }
      n = ::write(fd, data, size);
      giving_up_writes.fetch_sub(1);
    } else {
      n = ::write(fd, data, size);
    }
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;  // the terminal has gone
    int wait_ms = 50;
    if (budget_ms < 0) {
      if (give_up && give_up->load()) return false;
    } else {
      const long long left = until - now_ms();
      if (left <= 0) return false;
      if (left < wait_ms) wait_ms = static_cast<int>(left);
    }
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, wait_ms);
  }
  return true;
}

ssize_t console_write(void*, const char* data, std::size_t size) {
  const int budget = stalled.load() ? 0 : console_budget_ms;
  std::unique_lock<std::timed_mutex> guard(turn, std::chrono::milliseconds(budget));
  if (!guard.owns_lock()) {
    stalled.store(true);
  } else {
    stalled.store(!write_bounded(out_fd.load(), data, size, budget, nullptr));
  }
  return static_cast<ssize_t>(size);  // what the terminal could not take is dropped, not an error
}

}  // namespace

bool term_out_open() {
  if (out_fd.load() >= 0) return true;
  if (!::isatty(STDOUT_FILENO)) return false;
  // A description of its own: O_NONBLOCK on standard output's would reach the
  // shell that shares it.
  constexpr int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open("/proc/self/fd/1", flags);
  if (fd < 0)
    if (const char* name = ::ttyname(STDOUT_FILENO)) fd = ::open(name, flags);
  if (fd < 0) return false;
  if (!::isatty(fd)) {
    ::close(fd);
    return false;
  }
  cookie_io_functions_t io{};
  io.write = console_write;
  FILE* console = fopencookie(nullptr, "w", io);
  if (!console) {
    ::close(fd);
    return false;
  }
  std::fflush(stdout);
  setvbuf(console, nullptr, _IOLBF, BUFSIZ);
  out_fd.store(fd);
  stdout = console;
  return true;
}

bool term_out_active() { return out_fd.load() >= 0; }

bool term_out_write(const char* data, std::size_t size, int budget_ms, const std::atomic<bool>* give_up) {
  const int fd = out_fd.load();
  if (fd < 0) return false;
  std::unique_lock<std::timed_mutex> guard(turn, std::defer_lock);
  if (budget_ms < 0) {
    while (!guard.try_lock_for(std::chrono::milliseconds(50)))
      if (give_up && give_up->load()) return false;
  } else if (!guard.try_lock_for(std::chrono::milliseconds(budget_ms))) {
    return false;
  }
  return write_bounded(fd, data, size, budget_ms, give_up);
}

void term_out_write_in_signal(const char* data, std::size_t size, int budget_ms, bool drop_unsent) noexcept {
  const int fd = out_fd.load();
  if (fd < 0) return;
  // The writes the caller has told to give up finish the one call they are in.
  const long long until = now_ms() + budget_ms;
  while (giving_up_writes.load() > 0 && now_ms() < until) ::poll(nullptr, 0, 1);
  // A frame the terminal has not read yet can fill its buffer for longer than the
  // budget on a busy machine: the lines after it would be cut, the last sequence
  // left half-sent. Frames that will never be seen are not waited for.
  if (drop_unsent) ::tcflush(fd, TCOFLUSH);
  static const char cancel[] = "\x18";
  write_bounded(fd, cancel, 1, budget_ms, nullptr);
  write_bounded(fd, data, size, budget_ms, nullptr);
}

}  // namespace host
