// The frame drawn in the terminal itself, seen as a person at that terminal sees
// it: the program runs in a tmux pane, keys are typed into the pane, and the
// pane's cells are read back. After every way out the pane must be a normal
// terminal again: main screen, cursor shown, the line discipline as it was.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "run_program.h"
#include "x_server.h"

namespace {

const std::string exe = PIXTWIRL_EXE;
const std::string card = TESTCARD_BMP;
const char* const upper_half = "\xE2\x96\x80";
#ifdef TWIRL_WITH_SDL
constexpr bool window_built = true;
#else
constexpr bool window_built = false;
#endif
const char* const fallback_note = "sdl display cannot be opened here; going on as term\n";
// Inside tmux the terminal is not asked what it draws: half blocks, said once the
// picture is gone.
const std::string tmux_note =
    "term display: inside tmux the terminal cannot be asked what it draws; half blocks"
    " (TWIRL_TERM=kitty or TWIRL_TERM=sixel forces pixels)\n";

std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class TermDisplayInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "tmux is not installed: the terminal display is not tested";
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fresh_folder("tmux-" + name);
    socket_ = "twirl-" + std::to_string(getpid()) + "-" + name;
  }

  void TearDown() override {
    if (socket_.empty()) return;
    tmux("kill-server");
    std::filesystem::remove_all(dir_);
  }

  std::string tmux(const std::string& args) {
    return shell_output("env -u TMUX tmux -u -f /dev/null -L " + socket_ + " " + args + " 2>/dev/null");
  }

  // The program in a 100x40 pane with no window system to be found. The script
  // notes its process id (the inner shell becomes the program), its standard
  // error, its exit code and whether the terminal's settings came back.
  // pipe, when given, is where standard output goes ("| head -c1"); EXIT is then
  // the status of the pipe's last command.
  void start(const std::string& video, const std::string& program = exe, const std::string& picture = card,
             const std::string& pipe = "") {
    std::ofstream script(dir_ / "run.sh");
    script << "cd '" << dir_.string() << "'\n"
           << "unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR TWIRL_VIDEO TWIRL_KEYS TWIRL_CAPTURE"
              " TWIRL_CAPTURE_EVERY TWIRL_MEMORY TWIRL_PACE\n"
           << "ulimit -c 0\n"  // the signals that dump core leave nothing behind
           << "trap : INT\n"   // a break ends the program, not this script
           << "saved=$(stty -g)\n"
           << "sh -c 'echo $$ > pid; exec env " << video << " \"$0\" \"$1\"' '" << program << "' '" << picture
           << "' 2>err " << pipe << "\n"
           << "echo EXIT=$?\n"
           << "if [ \"$(stty -g)\" = \"$saved\" ]; then echo TTY=same; else echo TTY=changed; fi\n"
           << "sleep 60\n";
    script.close();
    tmux("new-session -d -s twirl " + pane_size_ + " 'sh " + (dir_ / "run.sh").string() + "'");
  }

  // The same pane, running the shell lines given, with no window system either.
  void start_lines(const std::string& lines) {
    std::ofstream script(dir_ / "run.sh");
    script << "cd '" << dir_.string() << "'\n"
           << "unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR TWIRL_VIDEO TWIRL_KEYS TWIRL_CAPTURE"
              " TWIRL_CAPTURE_EVERY TWIRL_MEMORY TWIRL_PACE\n"
           << lines << "\nsleep 60\n";
    script.close();
    tmux("new-session -d -s twirl " + pane_size_ + " 'sh " + (dir_ / "run.sh").string() + "'");
  }

  std::string screen() { return tmux("capture-pane -p -t twirl"); }
  std::string screen_with_colours(const std::string& lines = "") {
    return tmux("capture-pane -p -e -t twirl " + lines);
  }
  std::string flag(const char* name) { return tmux(std::string("display -p -t twirl '#{") + name + "}'"); }

  bool wait_for(const std::function<bool()>& done, double seconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  // Past the prompt and onto the picture: the alternate screen with half-block cells.
  void start_picture(const std::string& video, const std::string& picture = card) {
    start(video, exe, picture);
    ASSERT_TRUE(wait_for([&] { return screen().find("Press any key to start...") != std::string::npos; })) << screen();
    tmux("send-keys -t twirl Space");
    ASSERT_TRUE(wait_for([&] {
      return flag("alternate_on") == "1\n" && screen_with_colours().find(upper_half) != std::string::npos;
    })) << screen();
  }

  // Once the program has ended: what the pane says, and that it is a normal terminal.
  std::string finished() {
    EXPECT_TRUE(wait_for([&] { return screen().find("\nTTY=") != std::string::npos; })) << screen();
    const std::string s = screen();
    EXPECT_NE(s.find("\nTTY=same\n"), std::string::npos) << s;
    EXPECT_EQ(flag("alternate_on"), "0\n");
    EXPECT_EQ(flag("cursor_flag"), "1\n");
    return s;
  }

  std::string error_text() {
    std::ifstream in(dir_ / "err");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  pid_t program_pid() {
    return static_cast<pid_t>(std::atoi(shell_output("cat '" + (dir_ / "pid").string() + "'").c_str()));
  }

  // A pane of its own for the next case of a table, on a server of its own: the
  // old server is still going away when kill-server returns, and a new session
  // asked of it then is lost with it.
  void restart() {
    tmux("kill-server");
    socket_ = socket_.substr(0, socket_.rfind('.')) + "." + std::to_string(++restarts_);
  }

  std::filesystem::path dir_;
  std::string pane_size_ = "-x 100 -y 40";
  std::string socket_;
  int restarts_ = 0;
};

TEST_F(TermDisplayInTmux, ShowsTheCardTakesKeysAndEndsOnEscape) {
  start_picture("TWIRL_VIDEO=term");
  const std::string cells = screen_with_colours();
  // The card's greys through the DAC: six bits widened so that 63 is 255.
  std::set<int> greys;
  const std::regex rgb("[34]8;2;([0-9]+);([0-9]+);([0-9]+)");
  for (std::sregex_iterator m(cells.begin(), cells.end(), rgb), end; m != end; ++m) {
    const int r = std::stoi((*m)[1]), g = std::stoi((*m)[2]), b = std::stoi((*m)[3]);
    EXPECT_TRUE(r == g && g == b) << m->str();
    greys.insert(r);
  }
  EXPECT_TRUE(greys.count(0) && greys.count(255));
  EXPECT_GE(greys.size(), 8u);
  const std::string plain = screen();
  EXPECT_EQ(plain.rfind("\n\n", 0), 0u) << "the top two rows are left to console text";

  // Below the overlay's corner, the spinning picture changes between two looks,
  // and stands still once Y has set a quarter turn at natural size.
  const std::string body = "-S 10 -E 39";
  const std::string before = screen_with_colours(body);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(screen_with_colours(body), before);
  tmux("send-keys -t twirl y");
  std::string last;
  EXPECT_TRUE(wait_for([&] {
    std::string now = screen_with_colours(body);
    const bool still = now == last;
    last = std::move(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return still;
  })) << "the picture never stood still";

  tmux("send-keys -t twirl Escape");
  const std::string end = finished();
  EXPECT_EQ(end.rfind("PIXTWIRL is written", 0), 0u) << "mode 3 clears the screen first:\n" << end;
  EXPECT_NE(end.find("Psst. Testing out"), std::string::npos);
  EXPECT_NE(end.find("\nEXIT=1\n"), std::string::npos) << end;
  EXPECT_EQ(error_text(), tmux_note);
}

TEST_F(TermDisplayInTmux, BreakRestoresTheTerminal) {
  start_picture("TWIRL_VIDEO=term");
  tmux("send-keys -t twirl C-c");
  const std::string end = finished();
  EXPECT_EQ(end.rfind("^C\nEXIT=255\n", 0), 0u) << end;
}

TEST_F(TermDisplayInTmux, TerminationSignalRestoresTheTerminal) {
  start_picture("TWIRL_VIDEO=term");
  const std::string pid_text = shell_output("cat '" + (dir_ / "pid").string() + "'");
  const pid_t pid = static_cast<pid_t>(std::atoi(pid_text.c_str()));
  ASSERT_GT(pid, 1);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const std::string end = finished();
  EXPECT_NE(end.find("EXIT=143\n"), std::string::npos) << end;
}

TEST_F(TermDisplayInTmux, WindowDisplayWithoutWindowSystemGoesOnInTheTerminal) {
  start_picture("-u TWIRL_VIDEO");
  tmux("send-keys -t twirl Escape");
  const std::string end = finished();
  EXPECT_NE(end.find("\nEXIT=1\n"), std::string::npos) << end;
  // Said at the prompt, where the display first matters, and again once the program
  // has ended, with the way the terminal display took inside tmux; nothing else,
  // though SDL looked for a compositor with no run-time folder to find it in. A build
  // without the window goes to the terminal unasked, with only the way to say.
  if (window_built) {
    EXPECT_EQ(count_of(error_text(), fallback_note), 2) << error_text();
    EXPECT_EQ(error_text(), std::string(fallback_note) + fallback_note + tmux_note);
  } else {
    EXPECT_EQ(error_text(), tmux_note);
  }
}

// The clear every program starts with empties the screen, not the terminal's
// scrollback (a build's log stays there). A run that shows no picture (--version)
// says nothing of the window that could not open; one that waits for its key says
// it on a line of its own below the prompt.
TEST_F(TermDisplayInTmux, TheStartKeepsTheScrollbackAndTheFallbackLineInView) {
  if (!window_built) GTEST_SKIP() << "a build without the window has no fallback to tell";
  start_lines("seq 1 100; '" + exe + "' --version; echo EXIT=$?; '" + exe + "' '" + card + "'; echo EXIT=$?");
  ASSERT_TRUE(wait_for([&] { return screen().find("Press any key to start...") != std::string::npos; })) << screen();
  const std::string history = tmux("capture-pane -p -S - -E - -t twirl");
  EXPECT_EQ(history.rfind("1\n2\n3\n", 0), 0u) << history;
  EXPECT_NE(history.find("\nEXIT=0\n"), std::string::npos) << history;
  ASSERT_TRUE(wait_for([&] { return screen().find(fallback_note) != std::string::npos; })) << screen();
  const std::string s = screen();
  EXPECT_EQ(s.rfind("PIXTWIRL", 0), 0u) << s;
  EXPECT_NE(s.find(std::string("Press any key to start...\n") + fallback_note), std::string::npos) << s;
  EXPECT_EQ(count_of(tmux("capture-pane -p -S - -E - -t twirl"), fallback_note), 1);
  tmux("send-keys -t twirl Escape");
}

// The terminal's title names what runs and follows Ctrl+F12, which the terminal
// sends as F12 with Ctrl; at the end the terminal has its own title back.
TEST_F(TermDisplayInTmux, TheTitleFollowsCtrlF12AndIsPutBackAtTheEnd) {
  start_picture("TWIRL_VIDEO=term");
  const std::string dot = " \u00b7 ", start = "pixtwirl" + dot + "FastRotateScale" + dot + "no filter" + dot;
  auto titled = [&](const std::string& want) { return wait_for([&] { return flag("pane_title") == want + "\n"; }, 5); };
  EXPECT_TRUE(titled(start + "paced as a 486 (Ctrl+F12)")) << flag("pane_title");
  tmux("send-keys -t twirl C-F12");
  EXPECT_TRUE(titled(start + "one pass a displayed frame (Ctrl+F12)")) << flag("pane_title");
  tmux("send-keys -t twirl C-F12");
  EXPECT_TRUE(titled(start + "unpaced (Ctrl+F12)")) << flag("pane_title");
  tmux("send-keys -t twirl 2");
  EXPECT_TRUE(titled("pixtwirl" + dot + "FastRotateScale" + dot + "bilinear" + dot + "unpaced (Ctrl+F12)"))
      << flag("pane_title");
  tmux("send-keys -t twirl Escape");
  finished();
  EXPECT_EQ(flag("pane_title").find("pixtwirl"), std::string::npos) << flag("pane_title");
}

// Drawn over the terminal, the picture leaves no room for a line about it: the
// line comes once the terminal is a terminal again, after the closing text.
TEST_F(TermDisplayInTmux, APictureOfAnotherLayoutIsToldWhenThePictureIsGone) {
  const std::string png = (dir_ / "holiday.png").string();
  {
    std::ofstream f(png, std::ios::binary);
    f << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(70000, '\x42');
  }
  start_picture("TWIRL_VIDEO=term", png);
  tmux("send-keys -t twirl Escape");
  const std::string end = finished();
  const std::string line = "pixtwirl: " + png + " looks like a PNG picture";
  EXPECT_EQ(count_of(error_text(), line), 1) << error_text();
  EXPECT_LT(end.find("Psst. Testing out"), end.find(line.substr(0, 40))) << end;
}

#ifdef TWIRLITE_EXE
// twirlite beside its window: the terminal is its text screen, cleared when the
// graphics begin, so it shows the readout and nothing left from the start-up.
TEST_F(TermDisplayInTmux, BesideAWindowTwirlitesTerminalShowsOnlyTheReadout) {
  if (!window_built) GTEST_SKIP() << "this build has no window";
  for (const char* t : {"Xvfb", "xdotool"})
    if (find_tool(t).empty()) GTEST_SKIP() << t << " is not installed";
  XServer x = start_x_server();
  ASSERT_FALSE(x.display.empty());
  start("DISPLAY=" + x.display + " TWIRL_VIDEO=sdl", TWIRLITE_EXE);
  ASSERT_TRUE(wait_for([&] { return screen().find("Press any key to begin....") != std::string::npos; })) << screen();
  tmux("send-keys -t twirl Space");
  std::string s;
  EXPECT_TRUE(wait_for([&] {
    s = screen();
    return s.rfind("Scale:= ", 0) == 0 && s.find("\nAngle:=") != std::string::npos;
  })) << s;
  const std::size_t readout_end = s.find('\n', s.find("\nAngle:=") + 1);
  ASSERT_NE(readout_end, std::string::npos) << s;
  EXPECT_EQ(s.find_first_not_of('\n', readout_end), std::string::npos) << "left over below the readout:\n" << s;
  EXPECT_EQ(s.find("prototyper"), std::string::npos) << s;
  tmux("send-keys -t twirl Escape");
  const std::string end = finished();
  EXPECT_NE(end.find("\nEXIT=0\n"), std::string::npos) << end;
  stop_x_server(x);
}
#endif

#ifdef TWIRLITE_EXE
// Beside a window, the line on how to convert the picture stands below the readout,
// which writes the top two rows with every frame, and stays in view while it runs.
TEST_F(TermDisplayInTmux, BesideAWindowTwirlitesHintStaysBelowTheReadout) {
  if (!window_built) GTEST_SKIP() << "this build has no window";
  if (find_tool("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  const std::string png = (dir_ / "holiday.png").string();
  {
    std::ofstream f(png, std::ios::binary);
    f << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(70000, '\x42');
  }
  XServer x = start_x_server();
  ASSERT_FALSE(x.display.empty());
  // Standard error on the terminal, as a user has it.
  start_lines("DISPLAY=" + x.display + " TWIRL_VIDEO=sdl '" + TWIRLITE_EXE + "' '" + png + "'; echo EXIT=$?");
  ASSERT_TRUE(wait_for([&] { return screen().find("Press any key to begin....") != std::string::npos; })) << screen();
  tmux("send-keys -t twirl Space");
  std::string s;
  // Many frames' readouts later, the line (wrapped at the pane's width) is still below them.
  EXPECT_TRUE(wait_for([&] {
    s = screen();
    return s.rfind("Scale:= ", 0) == 0 && s.find("\n\ntwirlite: " + png) != std::string::npos;
  })) << s;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  s = screen();
  EXPECT_NE(s.find("\n\ntwirlite: " + png), std::string::npos) << s;
  tmux("send-keys -t twirl Escape");
  EXPECT_TRUE(wait_for([&] { return screen().find("\nEXIT=0\n") != std::string::npos; })) << screen();
  stop_x_server(x);
}
#endif

// Whatever signal ends the program, the terminal is put back before it goes:
// the line discipline, the main screen, the cursor. The process still ends by
// the signal, as the shell's 128 + N tells.
TEST_F(TermDisplayInTmux, EverySignalThatEndsTheProgramRestoresTheTerminalFirst) {
  for (const int sig : {SIGHUP, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXCPU, SIGVTALRM}) {
    SCOPED_TRACE(strsignal(sig));
    start_picture("TWIRL_VIDEO=term");
    if (HasFatalFailure()) return;
    const pid_t pid = program_pid();
    ASSERT_GT(pid, 1);
    ASSERT_EQ(kill(pid, sig), 0);
    const std::string end = finished();
    EXPECT_NE(end.find("EXIT=" + std::to_string(128 + sig) + "\n"), std::string::npos) << end;
    restart();
  }
}

// The terminal has stopped reading (its buffer full of the picture) when a signal
// ends the program: what it has not read of the picture is dropped, so the main
// screen and the cursor come back whole, within the handler's short wait, however
// long the terminal then takes.
TEST_F(TermDisplayInTmux, ASignalWhileTheTerminalIsNotReadingStillRestoresIt) {
  // A large pane: more of the picture to send than the terminal's buffer holds.
  pane_size_ = "-x 250 -y 80";
  start_picture("TWIRL_VIDEO=term");
  if (HasFatalFailure()) return;
  const pid_t pid = program_pid();
  const pid_t server = static_cast<pid_t>(std::atoi(flag("pid").c_str()));
  ASSERT_GT(pid, 1);
  ASSERT_GT(server, 1);
  // No tmux command may be given while its server is stopped.
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the drawer fills the terminal's buffer
  kill(pid, SIGABRT);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past the handler's wait
  ASSERT_EQ(kill(server, SIGCONT), 0);
  const std::string end = finished();
  EXPECT_NE(end.find("EXIT=134\n"), std::string::npos) << end;
}

// The pipe closes under the program (head has its byte): the SIGPIPE of the next
// write leaves the terminal as it was, raw mode and all.
TEST_F(TermDisplayInTmux, AClosedPipeOnStandardOutputRestoresTheTerminal) {
  start("TWIRL_VIDEO=none TWIRL_KEYS='space @100 esc'", exe, card, "| head -c1");
  const std::string end = finished();
  EXPECT_NE(end.find("EXIT=0\n"), std::string::npos) << end;
}

// Ctrl-Z gives the terminal back to the shell, and fg takes it again: the
// alternate screen with the picture redrawn, and raw mode, or Escape would wait
// for Enter.
TEST_F(TermDisplayInTmux, AStopWithAContinueAtOnceLeavesTheProgramRunning) {
  start_picture("TWIRL_VIDEO=term");
  const pid_t pid = program_pid();
  ASSERT_GT(pid, 1);
  for (int gap_us = 0; gap_us <= 30; gap_us += 3) {
    ASSERT_EQ(kill(pid, SIGTSTP), 0);
    for (const auto sent = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - sent < std::chrono::microseconds(gap_us);) {}
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(wait_for([&] { return !process_stopped(pid); }, 1))
        << "left stopped, the continue " << gap_us << " us after";
  }
  EXPECT_TRUE(wait_for([&] {
    return flag("alternate_on") == "1\n" && screen_with_colours().find(upper_half) != std::string::npos;
  })) << screen();
  EXPECT_EQ(flag("cursor_flag"), "0\n");
  tmux("send-keys -t twirl Escape");
  const std::string end = finished();
  EXPECT_NE(end.find("\nEXIT=1\n"), std::string::npos) << end;
}

// The read of the picture waits in the kernel for ever: Ctrl-C at the terminal
// still ends the program as a break, and the terminal is as it was.
TEST_F(TermDisplayInTmux, CtrlCEndsAProgramWhosePictureReadWaits) {
  std::vector<std::string> programs{exe};
#ifdef TWIRLITE_EXE
  programs.push_back(TWIRLITE_EXE);
#endif
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const std::string picture = (std::filesystem::canonical(dir_) / "card.bmp").string();
    std::filesystem::copy_file(card, picture, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(dir_ / "waiting");
    const char* asan = std::getenv("ASAN_OPTIONS");
    start(std::string("TWIRL_VIDEO=term LD_PRELOAD=") + BLOCK_PICTURE_READ +
              " ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0" +
              " BLOCKED_FILE=" + picture + " BLOCKED_MARK=" + (dir_ / "waiting").string(),
          program, picture);
    ASSERT_TRUE(wait_for([&] { return screen().find("Press any key to ") != std::string::npos; })) << screen();
    tmux("send-keys -t twirl Space");
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir_ / "waiting"); })) << "the read never began";
    tmux("send-keys -t twirl C-c");
    // twirlite's "^C" goes to its text screen while in graphics, gone with it.
    const std::string end = finished();
    EXPECT_NE(end.find("\nEXIT=255\n"), std::string::npos) << end;
    restart();
  }
}

// A name made to retitle and recolour the terminal is shown written out; the
// terminal keeps its title.
TEST_F(TermDisplayInTmux, ControlCharactersInTheNameAreShownNotObeyed) {
  std::vector<std::string> programs{exe};
#ifdef TWIRLITE_EXE
  programs.push_back(TWIRLITE_EXE);
#endif
  const std::string title_before = "twirl-title\n";
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    start("TWIRL_VIDEO=none", program, "\x1b]2;PWNED\a\x1b[31;7mgone.bmp");
    tmux("select-pane -t twirl -T twirl-title");
    ASSERT_TRUE(wait_for([&] { return screen().find("Press any key to ") != std::string::npos; })) << screen();
    tmux("send-keys -t twirl Space");
    const std::string end = finished();
    EXPECT_NE(end.find("The file \\x1b]2;PWNED\\x07\\x1b[31;7mgone.bmp does not exist."), std::string::npos) << end;
    EXPECT_EQ(flag("pane_title"), title_before);
    restart();
  }
}

// Started with & in an interactive shell, a program that does not draw in the
// terminal never touches it: it runs to its end in the background, where setting
// the terminal's modes would stop it (SIGTTOU). One that draws in the terminal says
// once that it waits, and goes on when fg brings it to the front.
// A pane whose shell does job control, in the tests' folder, with the terminal's modes saved.
class UnderJobControl : public TermDisplayInTmux {
 protected:
  void SetUp() override {
    TermDisplayInTmux::SetUp();
    if (IsSkipped()) return;
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is needed for job control";
    tmux(
        "new-session -d -s twirl -x 100 -y 40 'env -u DISPLAY -u WAYLAND_DISPLAY -u TWIRL_KEYS -u TWIRL_CAPTURE"
        " -u TWIRL_VIDEO PS1=\"twirl> \" bash --norc --noprofile -i'");
    ASSERT_TRUE(wait_for([&] { return screen().find("twirl>") != std::string::npos; })) << screen();
    type("cd " + dir_.string() + "; saved=$(stty -g)");
  }
  void type(const std::string& line) {
    std::string quoted;
    for (const char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    tmux("send-keys -t twirl -l '" + quoted + "'");
    tmux("send-keys -t twirl Enter");
  }
  // Escape ends the program in the foreground: the shell says its code (1, the normal end)
  // and whether the terminal's modes are those it was found with.
  void escape_ends_it_as_found() {
    tmux("send-keys -t twirl Escape");
    ASSERT_TRUE(wait_for([&] { return screen().find("Psst. Testing out") != std::string::npos; })) << screen();
    type("echo EXIT=$?; if [ \"$(stty -g)\" = \"$saved\" ]; then echo TTY=same; else echo TTY=changed; fi");
    ASSERT_TRUE(wait_for([&] { return screen().find("\nTTY=") != std::string::npos; })) << screen();
    const std::string end = screen();
    EXPECT_NE(end.find("\nEXIT=1\n"), std::string::npos) << end;
    EXPECT_NE(end.find("\nTTY=same\n"), std::string::npos) << end;
  }
};

TEST_F(UnderJobControl, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
  type("TWIRL_VIDEO=term " + exe + " " + card + " 2>err; echo STOPPED=$?");
  ASSERT_TRUE(wait_for([&] { return screen().find("Press any key to start...") != std::string::npos; })) << screen();
  tmux("send-keys -t twirl Space");
  ASSERT_TRUE(wait_for([&] { return screen_with_colours().find(upper_half) != std::string::npos; })) << screen();

  tmux("send-keys -t twirl C-z");
  ASSERT_TRUE(wait_for([&] { return screen().find("STOPPED=148") != std::string::npos; })) << screen();
  EXPECT_EQ(flag("alternate_on"), "0\n");
  EXPECT_EQ(flag("cursor_flag"), "1\n");

  type("fg");
  EXPECT_TRUE(wait_for([&] {
    return flag("alternate_on") == "1\n" && screen_with_colours().find(upper_half) != std::string::npos;
  })) << screen();
  EXPECT_EQ(flag("cursor_flag"), "0\n");
  escape_ends_it_as_found();
  EXPECT_EQ(flag("alternate_on"), "0\n");
  EXPECT_EQ(error_text(), tmux_note);
}

// TSTP and CONT sent together, as a shell's `kill -TSTP` then `kill -CONT` are,
// the continue a few microseconds after the stop: the program is left running,
// and has the terminal again, picture and all.

TEST_F(UnderJobControl, AHeadlessRunGoesToItsEnd) {
  struct Run {
    std::string name, command;
    int code;
  };
  std::vector<Run> runs{
      {"pixtwirl", "TWIRL_VIDEO=none TWIRL_KEYS='space @50 esc' " + exe + " " + card + " >/dev/null", 1}};
#ifdef TWIRLITE_EXE
  runs.push_back(
      {"twirlite",
       std::string("TWIRL_VIDEO=none TWIRL_KEYS='space @50 esc' ") + TWIRLITE_EXE + " " + card + " >/dev/null", 0});
#endif
#ifdef TWIRLLAB_EXE
  runs.push_back(
      {"twirllab",
       std::string("TWIRL_VIDEO=none TWIRL_KEYS='space @50 esc' ") + TWIRLLAB_EXE + " " + card + " >/dev/null", 0});
  runs.push_back({"the report", std::string(TWIRLLAB_EXE) + " --report " + card + " >rep.txt", 0});
#endif
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i].name);
    const std::string mark = "DONE" + std::to_string(i) + "=";
    // The mark as typed (D""ONE) is not the mark said.
    type(runs[i].command + " 2>err & wait $!; echo D\"\"ONE" + std::to_string(i) + "=$?");
    // A stopped job would end the wait with 128 + SIGTTOU (150).
    ASSERT_TRUE(wait_for([&] { return screen().find("\n" + mark) != std::string::npos; }, 120)) << screen();
    const std::string s = screen();
    EXPECT_NE(s.find("\n" + mark + std::to_string(runs[i].code) + "\n"), std::string::npos) << s;
    EXPECT_EQ(error_text(), "");
  }
  type("if [ \"$(stty -g)\" = \"$saved\" ]; then echo TTY=same; else echo TTY=changed; fi");
  ASSERT_TRUE(wait_for([&] { return screen().find("\nTTY=") != std::string::npos; })) << screen();
  EXPECT_NE(screen().find("\nTTY=same\n"), std::string::npos) << screen();
  EXPECT_GT(std::filesystem::file_size(dir_ / "rep.txt"), 0u);
}

TEST_F(UnderJobControl, ATerminalDisplaySaysItWaitsAndFgBringsItsPicture) {
  type("TWIRL_VIDEO=term " + exe + " " + card + " 2>err &");
  const std::string waiting = "pixtwirl: in the background; waiting for the terminal (fg brings the program to it)\n";
  ASSERT_TRUE(wait_for([&] { return error_text() == waiting; })) << error_text();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  type("jobs");
  ASSERT_TRUE(wait_for([&] { return screen().find("Running") != std::string::npos; })) << screen();
  EXPECT_EQ(flag("alternate_on"), "0\n");
  type("fg");
  ASSERT_TRUE(wait_for([&] { return screen().find("Press any key to start...") != std::string::npos; })) << screen();
  tmux("send-keys -t twirl Space");
  ASSERT_TRUE(wait_for([&] {
    return flag("alternate_on") == "1\n" && screen_with_colours().find(upper_half) != std::string::npos;
  })) << screen();
  escape_ends_it_as_found();
  EXPECT_EQ(error_text(), waiting + tmux_note);
}

}  // namespace
