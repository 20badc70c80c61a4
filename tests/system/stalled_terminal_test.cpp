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

#include "pty_program.h"
#include "run_program.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

const std::string card = TESTCARD_BMP;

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
