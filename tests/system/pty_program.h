// A program run on a pseudo-terminal of the test's own: its standard input and
// output and its controlling terminal, the test at the other end as the terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

extern char** environ;

// The program as the session leader of a new pseudo-terminal, which is its
// standard input and output and its controlling terminal.
class PtyProgram {
 public:
  // extra: more settings (NAME=value) for the program's environment; px_w and
  // px_h: the terminal's size in pixels, as a terminal that draws pixels gives it.
  PtyProgram(const std::string& exe, const std::string& video, const std::vector<std::string>& extra = {}, int px_w = 0,
             int px_h = 0) {
    using namespace std::chrono_literals;
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string slave = ::ptsname(master_);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    size.ws_xpixel = static_cast<unsigned short>(px_w);
    size.ws_ypixel = static_cast<unsigned short>(px_h);
    ::ioctl(master_, TIOCSWINSZ, &size);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("TWIRL_", 0) == 0 || entry.rfind("SDL_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
          entry.rfind("TERM=", 0) == 0 || entry.rfind("TMUX", 0) == 0 || entry.rfind("STY=", 0) == 0)
        continue;
      env_text.push_back(entry);
    }
    env_text.push_back("TERM=xterm-256color");
    env_text.push_back("TWIRL_VIDEO=" + video);
    for (const std::string& e : extra) env_text.push_back(e);
    std::vector<char*> envp, args;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = program_words(exe, {TESTCARD_BMP});
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::setsid();
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      const int tty = ::open(slave.c_str(), O_RDWR);
      if (tty < 0) ::_exit(127);
      ::ioctl(tty, TIOCSCTTY, 0);
      ::dup2(tty, 0);
      ::dup2(tty, 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
  }

  ~PtyProgram() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return master_ >= 0 && pid_ > 0; }
  pid_t pid() const { return pid_; }
  void type(const char* bytes) { (void)!::write(master_, bytes, std::strlen(bytes)); }

  // Reads what the program wrote until the text appears; seen, when given, gets
  // what was read.
  bool read_until(const std::string& text, std::chrono::milliseconds limit, std::string* seen = nullptr) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string own;
    std::string& got = seen ? *seen : own;
    const std::size_t from = got.size() > text.size() ? got.size() - text.size() : 0;
    char buf[65536];
    while (std::chrono::steady_clock::now() < until) {
      if (got.find(text, from) != std::string::npos) return true;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR) break;  // the program has gone
      }
    }
    return got.find(text, from) != std::string::npos;
  }

  // Waits, not reading, until the output side holds as much as it will take.
  bool stalled(std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + limit;
    int last = -1, same_for = 0;
    while (std::chrono::steady_clock::now() < until) {
      int queued = 0;
      ::ioctl(master_, FIONREAD, &queued);
      same_for = queued == last ? same_for + 1 : 0;
      last = queued;
      if (queued > 0 && same_for >= 10) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The wait status, or -1 when the program had to be killed.
  int finish(std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    reaped_ = true;
    return status;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
};
