// A terminal that stops reading what the program writes (a stalled pty, a paused
// connection): the program must still hear SIGTERM, Ctrl-C and Escape. The
// program runs on a pseudo-terminal of the test's own whose output side the test
// stops reading once the picture is running, so every write finds it full.
#include <gtest/gtest.h>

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

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

const std::string card = TESTCARD_BMP;

// The program as the session leader of a new pseudo-terminal, which is its
// standard input and output and its controlling terminal.
class PtyProgram {
 public:
  PtyProgram(const std::string& exe, const std::string& video) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string slave = ::ptsname(master_);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    ::ioctl(master_, TIOCSWINSZ, &size);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("TWIRL_", 0) == 0 || entry.rfind("SDL_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
          entry.rfind("TERM=", 0) == 0)
        continue;
      env_text.push_back(entry);
    }
    env_text.push_back("TERM=xterm-256color");
    env_text.push_back("TWIRL_VIDEO=" + video);
    std::vector<char*> envp, args;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = program_words(exe, {card});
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

  // Reads what the program wrote until the text appears.
  bool read_until(const std::string& text, std::chrono::milliseconds limit) {
    const auto until = steady::now() + limit;
    std::string seen;
    char buf[4096];
    while (steady::now() < until) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find(text) != std::string::npos) return true;
      }
    }
    return false;
  }

  // Waits, not reading, until the output side holds as much as it will take.
  bool stalled(std::chrono::milliseconds limit) {
    const auto until = steady::now() + limit;
    int last = -1, same_for = 0;
    while (steady::now() < until) {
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
    const auto until = steady::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (steady::now() > until) {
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

struct Ending {
  const char* what;
  int signal;         // sent to the program, or 0
  const char* typed;  // typed at the terminal, or nullptr
  int exit_pixtwirl;  // the exit code, or -1 for death by the signal
  int exit_twirlite;
};

TEST(StalledTerminal, EveryWayOutIsStillHeard) {
  const Ending endings[] = {
      {"SIGTERM", SIGTERM, nullptr, -1, -1},
      // Ends at once, from the handler: its restore must not wait on the terminal.
      {"SIGQUIT", SIGQUIT, nullptr, -1, -1},
      {"Ctrl-C", 0, "\x03", 255, 255},
      {"Escape", 0, "\x1b", 1, 0},
  };
  // The picture in the terminal fills the pty at once; twirlite's readout fills
  // it without one.
  struct Program {
    std::string exe;
    bool twirlite;
    const char* video;
  };
  std::vector<Program> programs{{PIXTWIRL_EXE, false, "term"}};
#ifdef TWIRLITE_EXE
  programs.push_back({TWIRLITE_EXE, true, "term"});
  programs.push_back({TWIRLITE_EXE, true, "none"});
#endif
  for (const Program& p : programs) {
    for (const Ending& e : endings) {
      SCOPED_TRACE(p.exe + " TWIRL_VIDEO=" + p.video + ", " + e.what);
      PtyProgram program(p.exe, p.video);
      ASSERT_TRUE(program.started());
      ASSERT_TRUE(program.read_until(p.twirlite ? "Press any key to begin...." : "Press any key to start...", 20s));
      program.type(" ");
      ASSERT_TRUE(program.stalled(20s));
      if (e.signal) ::kill(program.pid(), e.signal);
      if (e.typed) program.type(e.typed);
      const int status = program.finish(20s);
      ASSERT_NE(status, -1) << "the program did not end";
      const int expected = p.twirlite ? e.exit_twirlite : e.exit_pixtwirl;
      if (expected < 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == e.signal) << status;
      } else {
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), expected);
      }
    }
  }
}

}  // namespace
