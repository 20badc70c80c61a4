// The compact prototyper run as a user runs it: its texts in their order, its exit
// codes, the remembered key, and every frame checked against the readout written
// before it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "frame/filters.h"
#include "frame/frame.h"
#include "run_program.h"
#include "unwritable_file.h"

namespace {

const std::string exe = TWIRLITE_EXE;
const std::string card = TESTCARD_BMP;

const std::string title = "TWIRLITE, the compact real-time rotate and zoom prototyper, by the pixtwirl authors\n\n";
const std::string usage = "Use: TWIRLITE filename.bmp\n";
const std::string help =
    "TWIRLITE is the small companion of PIXTWIRL: the same spinning picture and\n"
    "the same three post filters, drawn by a single fixed-point engine, its real\n"
    "arithmetic done in software so that no floating-point unit is needed.\n"
    "The BMP must be 320x200 256 grayscale.\n"
    "\n"
    "You may use any of the following keys:\n"
    " ESC will exit the program.\n"
    " 1   no antialiasing\n"
    " 2   post Bilinear antialising\n"
    " 3   post Trilinear antialiasing\n"
    " 4   post um... hyperlinear antialiasing? :-)\n"
    " Use left/right arrows to change rotation.\n"
    " Zoom with the - + [ and ] keys. Press any other to stop.\n";
const std::string prompt = "\nPress any key to begin....\n";
const std::string credits =
    "TWIRLITE is written and kept by the pixtwirl authors.\n"
    "It is yours to study, change and pass on.\n"
    "For questions, bugs and ideas, see the README of the project.\n";

// The view constants as the readout shows them, near enough for the checks here.
const long double start_scale = 1.05L, start_angle = 3.14159L / 256, start_speed = -3.14159L / 128;
const long double arrow = 3.14159L / 128;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "Runtime error NNN at SSSS:OOOO." and a line break, the last text of a run.
const std::regex error_line(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\n$)");

int runtime_error_number(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, error_line)) return -1;
  return std::atoi(m[1].str().c_str());
}

// Readout lines, as (scale, angle) per frame in order. Each line is the label,
// the 17-character form and two blanks.
struct View {
  long double scale, angle;
  std::string scale_text, angle_text;
};
std::vector<View> readouts(const std::string& out) {
  std::vector<View> views;
  const std::regex line(R"(Scale:=([ -]\d\.\d{10}E[+-]\d\d)  \nAngle:=([ -]\d\.\d{10}E[+-]\d\d)  )");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
    const std::string s = (*it)[1], a = (*it)[2];
    views.push_back({std::strtold(s.c_str(), nullptr), std::strtold(a.c_str(), nullptr), s, a});
  }
  return views;
}


// Runs the program on a terminal of its own (a pseudo-terminal as standard input
// and output), with nothing else of the caller's TWIRL_ settings, and hands back
// every byte it sent to the terminal.
std::string run_on_terminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                            int& exit_code) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("TWIRL_", 0) != 0) env_text.push_back(*e);
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<std::string> words = program_words(exe, args);
  std::vector<char*> envp, argv;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    execve(words[0].c_str(), argv.data(), envp.data());
    _exit(127);
  }
  std::string out;
  exit_code = -1;
  if (pid < 0) return out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buf[65536];
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (::poll(&fd, 1, 1000) <= 0) continue;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the program has ended and the terminal is closed
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) exit_code = WEXITSTATUS(status);
  return out;
}

// An 80x25 screen that takes what the program sends a terminal: text, carriage
// return, line feed, cursor moves (ESC [ row ; column H) and clears (ESC [ 2 J).
struct Screen {
  std::vector<std::string> rows = std::vector<std::string>(25, std::string(80, ' '));
  int row = 0, column = 0;

  // Feeds the bytes; returns the screens as they stood before each clear.
  std::vector<std::vector<std::string>> feed(const std::string& bytes) {
    std::vector<std::vector<std::string>> before_clears;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char ch = bytes[i];
      if (ch == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t j = i + 2;
        std::vector<int> numbers{0};
        while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
          if (bytes[j] == ';') numbers.push_back(0);
          else numbers.back() = numbers.back() * 10 + (bytes[j] - '0');
          ++j;
        }
        if (j >= bytes.size()) break;
        if (bytes[j] == 'H') {
          row = std::max(numbers[0], 1) - 1;
          column = numbers.size() > 1 ? std::max(numbers[1], 1) - 1 : 0;
        } else if (bytes[j] == 'J' && numbers[0] == 2) {
          before_clears.push_back(rows);
          rows.assign(25, std::string(80, ' '));
        }
        i = j;
      } else if (ch == '\r') {
        column = 0;
      } else if (ch == '\n') {
        row = std::min(row + 1, 24);
      } else {
        if (column < 80) rows[row][column] = ch;
        ++column;
      }
    }
    return before_clears;
  }
};

std::string trimmed(const std::string& line) { return line.substr(0, line.find_last_not_of(' ') + 1); }

TEST(TwirliteTerminal, TheScreenEndsShowingTheLastReadoutOverTheTitle) {
  // Thousands of frames, far more than the terminal is brought up to date for.
  const std::string keys = "space = @3000 esc";
  const ProgramResult transcript = run_program(exe, {card}, {{"TWIRL_KEYS", keys}}, 60);
  const std::vector<View> views = readouts(transcript.out);
  ASSERT_EQ(views.size(), 3001u);

  int exit_code = -1;
  const std::string bytes = run_on_terminal({card}, {{"TWIRL_KEYS", keys}, {"TWIRL_VIDEO", "none"}}, exit_code);
  EXPECT_EQ(exit_code, 0);
  Screen screen;
  const auto before_clears = screen.feed(bytes);
  // The start-up clear, and text mode at the end.
  ASSERT_EQ(before_clears.size(), 2u) << bytes;
  const std::vector<std::string>& last = before_clears[1];
  EXPECT_EQ(trimmed(last[0]).substr(0, 26), "Scale:=" + views.back().scale_text + "  ");
  EXPECT_EQ(trimmed(last[1]), "Angle:=" + views.back().angle_text);
  // The readout covers the title and its empty line and nothing else.
  EXPECT_EQ(last[0].substr(26, 10), title.substr(26, 10));
  EXPECT_EQ(trimmed(last[2]), help.substr(0, help.find('\n')));
  EXPECT_EQ(trimmed(last[16]), "Press any key to begin....");
  // After text mode: the credits from the top.
  EXPECT_EQ(trimmed(screen.rows[0]), credits.substr(0, credits.find('\n')));
  EXPECT_EQ(trimmed(screen.rows[3]), "");
}

TEST(TwirliteStartUp, WithoutAnArgumentOnlyTheTitleAndTheUsageLine) {
  const ProgramResult r = run_program(exe, {}, {}, 20);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, title + usage);
}

TEST(TwirliteStartUp, AMissingPictureIsReportedInTextModeWithExitCode2) {
  for (const std::string name : {"no such picture.bmp", "/tmp"}) {
    const ProgramResult r = run_program(exe, {name}, {{"TWIRL_KEYS", "space"}}, 20);
    EXPECT_EQ(r.exit_code, 2) << name;
    EXPECT_EQ(r.out, title + help + prompt + "The file " + name + " does not exist.\n") << name;
  }
}

TEST(TwirliteStartUp, MemoryChecksPassAtExactly64000Bytes) {
  struct Case {
    int memory;
    std::string after_help;  // what follows the help block
    int exit_code;
  };
  const Case cases[] = {
      {63999, "Low Memory 63999\n", 1},  // the first check
      {64000, "Low Memory 0\n", 1},      // the second, texture taken
      {127999, "Low Memory 63999\n", 1},
      // Both checks pass; the loader's blocks do not fit: the pixel block, then
      // (one byte short) the colour table.
      {128000, prompt, 203},
      {193023, prompt, 203},
  };
  for (const Case& c : cases) {
    const ProgramResult r =
        run_program(exe, {card}, {{"TWIRL_KEYS", "space esc"}, {"TWIRL_MEMORY", std::to_string(c.memory)}}, 20);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.memory;
    ASSERT_EQ(r.out.rfind(title + help + c.after_help, 0), 0u) << c.memory << "\n" << r.out;
    if (c.exit_code == 203) {
      EXPECT_EQ(runtime_error_number(r.out), 203) << r.out;
      EXPECT_EQ(r.out.size(), (title + help + prompt).size() + 32) << "the error line follows the prompt";
    } else {
      EXPECT_EQ(r.out, title + help + c.after_help);
    }
  }
  // 193,024 bytes are all that the start-up and the loader hold at once.
  const ProgramResult r = run_program(exe, {card}, {{"TWIRL_KEYS", "space esc"}, {"TWIRL_MEMORY", "193024"}}, 20);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(TwirliteStartUp, AReadErrorStopsWithItsNumber) {
  // The process's own memory opens as a file, and reading at offset 54 fails.
  if (::access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc here";
  const ProgramResult r = run_program(exe, {"/proc/self/mem"}, {{"TWIRL_KEYS", "space"}}, 20);
  const int number = runtime_error_number(r.out);
  EXPECT_GT(number, 0) << r.out;
  EXPECT_EQ(r.exit_code, number);
  EXPECT_EQ(r.out.rfind(title + help + prompt + "Runtime error ", 0), 0u) << r.out;
}

TEST(TwirliteStartUp, BreakAtThePromptEndsWith255) {
  const ProgramResult r = run_program(exe, {card}, {{"TWIRL_KEYS", "break"}}, 20);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, title + help + prompt + "^C\n");
}

// Runs with a key script and a capture folder, and checks what every run must
// show: the readout of each frame before it, each frame as drawn at that readout
// with the filter chosen for it, and black outside the 201-column window.
class TwirliteRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(read_file(card).size(), 65078u);
    picture = frame_pixels(card);
  }

  struct Run {
    ProgramResult result;
    std::vector<View> views;
    std::vector<std::vector<unsigned char>> frames;
  };

  Run run(const std::string& keys, const std::string& name, const std::vector<std::string>& args = {}) {
    const auto dir = fresh_folder("twirlite-" + name);
    std::vector<std::string> words{card};
    words.insert(words.end(), args.begin(), args.end());
    Run run;
    run.result = run_program(exe, words, {{"TWIRL_KEYS", keys}, {"TWIRL_CAPTURE", dir}}, 60);
    run.views = readouts(run.result.out);
    for (const auto& f : captured_frames(dir)) run.frames.push_back(frame_pixels(f));
    std::filesystem::remove_all(dir);
    return run;
  }

  // The frame drawn at a view: window pixel (c, r) at (dx, dy) from the centre
  // samples 16.16 point (160 + cosas*dx + sinas*dy, 100 + cosas*dy - sinas*dx),
  // the steps rounded halves away from zero, the sums wrapping at 32 bits.
  std::vector<unsigned char> drawn(long double scale, long double angle, int smoothing) {
    std::vector<unsigned char> frame(64000, 0);
    const auto sinas = static_cast<std::uint32_t>(std::llroundl(sinl(angle) * 65536.0L * scale));
    const auto cosas = static_cast<std::uint32_t>(std::llroundl(cosl(angle) * 65536.0L * scale));
    for (int r = 0; r < 200; ++r)
      for (int c = 60; c <= 260; ++c) {
        const auto dx = static_cast<std::uint32_t>(c - 160), dy = static_cast<std::uint32_t>(r - 100);
        const std::uint32_t x = (0xA00000u + cosas * dx + sinas * dy) >> 16;
        const std::uint32_t y = (0x640000u + cosas * dy - sinas * dx) >> 16;
        frame[r * 320 + c] = (x < 320 && y < 200) ? picture[y * 320 + x] : 0;
      }
    composite = frame.data();
    if (smoothing == 2) bilinear();
    if (smoothing == 3) trilinear();
    if (smoothing == 4) hyperlinear_columns(199);
    composite = nullptr;
    return frame;
  }

  // Every frame against its readout; smoothing[i] is the filter of frame i (0 when
  // the list is shorter).
  void expect_frames_follow_readouts(const Run& run, const std::vector<int>& smoothing = {}) {
    ASSERT_EQ(run.frames.size(), run.views.size()) << "one readout before each frame";
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
      const View& v = run.views[i];
      const int filter = i < smoothing.size() ? smoothing[i] : 0;
      EXPECT_TRUE(run.frames[i] == drawn(v.scale, v.angle, filter))
          << "frame " << i + 1 << " is not the one drawn at scale" << v.scale_text << ", angle" << v.angle_text
          << " with filter " << filter;
      for (int r = 0; r < 200; ++r)
        for (int c : {0, 59, 261, 319}) ASSERT_EQ(run.frames[i][r * 320 + c], 0) << "frame " << i + 1;
    }
  }

  static void expect_scales(const Run& run, const std::vector<long double>& scales) {
    ASSERT_EQ(run.views.size(), scales.size());
    for (std::size_t i = 0; i < scales.size(); ++i)
      EXPECT_NEAR(run.views[i].scale, scales[i], 1e-9L) << "frame " << i + 1;
  }

  // The turn from each frame to the next.
  static void expect_speeds(const Run& run, const std::vector<long double>& speeds) {
    ASSERT_EQ(run.views.size(), speeds.size() + 1);
    EXPECT_NEAR(run.views[0].angle, start_angle, 1e-12L);
    for (std::size_t i = 0; i < speeds.size(); ++i)
      EXPECT_NEAR(run.views[i + 1].angle - run.views[i].angle, speeds[i], 1e-9L) << "after frame " << i + 1;
  }

  std::vector<unsigned char> picture;
};

TEST_F(TwirliteRun, EscapeEndsAfterItsFrameWithTheCredits) {
  // A second argument is ignored.
  const Run r = run("space @3 esc", "escape", {"ignored.bmp"});
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  ASSERT_EQ(r.views.size(), 4u);  // three frames, and the one of the pass that reads Escape
  const std::string& out = r.result.out;
  ASSERT_EQ(out.rfind(title + help + prompt + "Scale:= 1.0500000000E+00  \nAngle:= 1.2271835", 0), 0u) << out;
  // The readout is left as it was; text mode starts a new page for the credits.
  EXPECT_TRUE(ends_with(out, "Angle:=" + r.views.back().angle_text + "  \n" + credits)) << out;
  // Before the first key: no filter, the start speed.
  expect_speeds(r, {start_speed, start_speed, start_speed});
  expect_scales(r, {start_scale, start_scale, start_scale, start_scale});
  expect_frames_follow_readouts(r);
}

TEST_F(TwirliteRun, AReadOnlyPictureLoads) {
  const auto dir = fresh_folder("twirlite-read-only");
  const std::string copy = (dir / "card.bmp").string();
  std::filesystem::copy_file(card, copy);
  const bool unwritable = make_unwritable(copy);
  const ProgramResult r = run_program(exe, {copy}, {{"TWIRL_KEYS", "space esc"}}, 20);
  set_immutable(copy, false);
  std::filesystem::remove_all(dir);
  if (!unwritable) GTEST_SKIP() << "no file here can be kept from writing";
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(ends_with(r.out, credits)) << r.out;
}

TEST_F(TwirliteRun, EqualsZoomsInEveryFrameUntilAnotherKey) {
  // A letter outside the key table stops it.
  const Run a = run("space = @4 q @7 esc", "zoom-letter");
  EXPECT_EQ(a.result.exit_code, 0);
  expect_scales(a, {1.10L, 1.15L, 1.20L, 1.25L, 1.25L, 1.25L, 1.25L, 1.25L});
  expect_frames_follow_readouts(a);
  // 2 stops it and switches bilinear on, for every frame after, Escape's too.
  const Run b = run("space = @3 2 @5 esc", "zoom-two");
  expect_scales(b, {1.10L, 1.15L, 1.20L, 1.20L, 1.20L, 1.20L});
  expect_frames_follow_readouts(b, {0, 0, 0, 2, 2, 2});
}

TEST_F(TwirliteRun, CoarseZoomDownThroughZeroThenUp) {
  const Run r = run("space [ @3 ] @6 esc", "coarse");
  expect_scales(r, {0.55L, 0.05L, -0.45L, 0.05L, 0.55L, 1.05L, 1.05L});
  ASSERT_EQ(r.views.size(), 7u);
  EXPECT_EQ(r.views[2].scale_text, "-4.5000000000E-01");
  expect_frames_follow_readouts(r);
}

TEST_F(TwirliteRun, FilterKeysHoldTheirFilterForEveryFrame) {
  const Run r = run("space 3 @2 4 @4 1 @5 5 @6 esc", "filters");
  expect_scales(r, std::vector<long double>(7, start_scale));
  expect_frames_follow_readouts(r, {3, 3, 4, 4, 1, 0, 0});
}

TEST_F(TwirliteRun, EachArrowPressActsOnce) {
  // Three presses read in three frames; the speed then stays, however many
  // frames pass. Right undoes one of them.
  const Run r = run("space left left left @6 right @8 esc", "arrows");
  const long double v = start_speed;
  expect_speeds(r, {v - arrow, v - 2 * arrow, v - 3 * arrow, v - 3 * arrow, v - 3 * arrow, v - 3 * arrow, v - 2 * arrow,
                    v - 2 * arrow});
  expect_frames_follow_readouts(r);
}

TEST_F(TwirliteRun, TwoCodeKeysActAsTheKeyOfTheirSecondCode) {
  // F3 (61, "=") at the prompt: its second code is read in the first frame and
  // zooms at once.
  const Run f3 = run("f3 @3 esc", "f3-prompt");
  expect_scales(f3, {1.10L, 1.15L, 1.20L, 1.20L});
  expect_frames_follow_readouts(f3);
  // Alt+X (45, "-") in the loop: from the following frame on.
  const Run alt = run("space alt-x @3 esc", "alt-x");
  expect_scales(alt, {1.05L, 1.00L, 0.95L, 0.95L});
  // Left arrow at the prompt leaves 75 for the first frame, which is no key of the table.
  const Run left = run("left @2 esc", "left-prompt");
  expect_speeds(left, {start_speed, start_speed});
  expect_scales(left, {start_scale, start_scale, start_scale});
}

TEST_F(TwirliteRun, BreakEndsWith255AfterTheReadout) {
  const Run r = run("space @3 break", "break");
  EXPECT_EQ(r.result.exit_code, 255);
  ASSERT_FALSE(r.views.empty());
  // Noticed at the first key test or text after the break: right after a readout.
  EXPECT_TRUE(ends_with(r.result.out, "Angle:=" + r.views.back().angle_text + "  ^C\n")) << r.result.out;
  EXPECT_FALSE(contains(r.result.out, credits));
  EXPECT_EQ(r.views.size(), 3u);
}

TEST_F(TwirliteRun, ScaleGrownPastTheRoundingRangeStopsWith207) {
  // "]" held grows the scale by 0.5 a frame; the angle is never wrapped. The stop
  // comes in the engine, after the readout of the frame it cannot draw.
  // The script waits on past the stop: with nothing left in it the run would end at once.
  const ProgramResult r = run_program(exe, {card}, {{"TWIRL_KEYS", "space ] @4000000000"}}, 300);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 207);
  EXPECT_EQ(runtime_error_number(r.out), 207);
  const std::vector<View> views = readouts(r.out);
  ASSERT_GT(views.size(), 65000u);
  EXPECT_TRUE(ends_with(r.out.substr(0, r.out.rfind("Runtime error")), "Angle:=" + views.back().angle_text + "  "));
  const auto largest_step = [](const View& v) {
    return std::fmax(std::fabs(sinl(v.angle)), std::fabs(cosl(v.angle))) * 65536.0L * std::fabs(v.scale);
  };
  const long double limit = 2147483648.0L - 0.5L;
  EXPECT_GE(largest_step(views.back()), limit * (1 - 1e-9L));
  EXPECT_LT(largest_step(views[views.size() - 2]), limit * (1 - 1e-9L));
  for (std::size_t i = 0; i < views.size(); i += 4096)
    EXPECT_NEAR(views[i].scale, 1.05L + 0.5L * static_cast<long double>(i + 1), 1e-6L) << i;
  EXPECT_LT(views.back().angle, -1000.0L);
}

}  // namespace
