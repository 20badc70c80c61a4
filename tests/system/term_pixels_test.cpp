// The frame drawn as pixels by real terminals under an X server of the test's own
// (Xvfb): xterm as a VT340 with 256 colour registers (sixel) and, where asked for
// with TWIRL_TEST_KITTY=1 and installed, kitty (its graphics protocol; it needs
// OpenGL, which Mesa's software renderer gives it, too slow for every machine).
// The terminal's window is read back with ImageMagick's import and compared with
// the frame the program captured: every frame pixel a square of its DAC colour
// (sixel's per cent within 3 levels), black around it; Escape typed into the
// terminal ends the program with 1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "frame_match.h"
#include "run_program.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

struct Terminal {
  const char* name;
  std::vector<std::string> command;  // before the script it runs
  const char* window_class;
  int tolerance;
};

void PrintTo(const Terminal& t, std::ostream* os) { *os << t.name; }

class TermPixels : public testing::TestWithParam<Terminal> {
 protected:
  static void SetUpTestSuite() {
    for (const char* t : {"Xvfb", "xdotool", "import"})
      if (find_tool(t).empty()) missing_ += std::string(missing_.empty() ? "" : ", ") + t;
    if (missing_.empty()) server_ = start_x_server();
  }
  static void TearDownTestSuite() { stop_x_server(server_); }

  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "needs " << missing_ << " (scripts/setup.sh test installs them)";
    if (find_tool(GetParam().command[0]).empty()) GTEST_SKIP() << GetParam().name << " is not installed";
    if (GetParam().tolerance == 0 && !std::getenv("TWIRL_TEST_KITTY"))
      GTEST_SKIP() << "kitty is tried only with TWIRL_TEST_KITTY=1";
    ASSERT_FALSE(server_.display.empty()) << "Xvfb did not start";
    dir_ = fresh_folder(std::string("pixels-") + GetParam().name);
    std::filesystem::create_directories(dir_ / "frames");
    std::ofstream script(dir_ / "run.sh");
    // Standard error to a file only: the display needs the terminal on standard output.
    script << "cd '" << dir_.string() << "'\n"
           << "TWIRL_VIDEO=term TWIRL_PACE=off TWIRL_CAPTURE=frames TWIRL_CAPTURE_EVERY=500 '" << PIXTWIRL_EXE << "' '"
           << TESTCARD_BMP << "' 2>err\n"
           << "echo $? > exit\n"
           << "sleep 60\n";
  }

  void TearDown() override {
    terminal_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // The newest capture that is surely whole (the one before the newest), the older removed.
  std::optional<std::pair<std::string, Frame>> latest_frame() {
    std::vector<std::filesystem::path> frames = captured_frames(dir_ / "frames");
    if (frames.size() < 2) return std::nullopt;
    for (std::size_t i = 0; i + 2 < frames.size(); ++i) std::filesystem::remove(frames[i]);
    const auto& p = frames[frames.size() - 2];
    return std::pair{p.filename().string(), load_frame(p)};
  }

  std::optional<Shot> screenshot() {
    const ToolResult r =
        tool({"import", "-silent", "-window", window_, "-depth", "8", "ppm:-"}, 20s, {{"DISPLAY", server_.display}});
    if (r.code != 0) return std::nullopt;
    return parse_ppm(r.out);
  }

  ToolResult x(const std::vector<std::string>& words) { return tool(words, 20s, {{"DISPLAY", server_.display}}); }

  static inline std::string missing_;
  static inline XServer server_;
  std::filesystem::path dir_;
  std::unique_ptr<Child> terminal_;
  std::string window_;
};

TEST_P(TermPixels, ShowsTheFrameAsSquarePixelsOfItsDacColoursAndEndsOnEscape) {
  const Terminal& t = GetParam();
  std::vector<std::string> words = t.command;
  words[0] = find_tool(words[0]);
  words.push_back((dir_ / "run.sh").string());
  terminal_ = std::make_unique<Child>(
      words, std::map<std::string, std::string>{{"DISPLAY", server_.display}, {"LIBGL_ALWAYS_SOFTWARE", "1"}},
      dir_.string());
  const ToolResult found = x({"xdotool", "search", "--sync", "--onlyvisible", "--class", t.window_class});
  ASSERT_EQ(found.code, 0) << found.err;
  window_ = found.out.substr(0, found.out.find('\n'));
  ASSERT_EQ(x({"xdotool", "windowfocus", "--sync", window_}).code, 0);
  // Past the prompt, then a quarter turn at natural size: a picture that stands still.
  const auto prompt_deadline = steady::now() + 60s;
  while (captured_frames(dir_ / "frames").empty() && steady::now() < prompt_deadline) {
    x({"xdotool", "key", "--clearmodifiers", "space"});
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_FALSE(captured_frames(dir_ / "frames").empty()) << "the picture never began";
  ASSERT_EQ(x({"xdotool", "key", "--clearmodifiers", "y"}).code, 0);

  Frame still;
  std::string last_name;
  Frame last;
  testing::AssertionResult result = testing::AssertionFailure() << "no still picture";
  for (const auto deadline = steady::now() + 90s; steady::now() < deadline;) {
    if (auto f = latest_frame(); f && f->first != last_name) {
      if (same_apart_from_fps(f->second, last)) still = f->second;
      last_name = f->first;
      last = f->second;
    }
    if (still.valid())
      if (auto s = screenshot()) {
        Placement where;
        result = shows(*s, still, &where, t.tolerance);
        if (result) {
          std::printf("%s: %s\n", t.name, testing::PrintToString(where).c_str());
          break;
        }
      }
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(result);

  ASSERT_EQ(x({"xdotool", "key", "--clearmodifiers", "Escape"}).code, 0);
  std::string code;
  for (const auto deadline = steady::now() + 30s; steady::now() < deadline && code.empty();) {
    std::ifstream in(dir_ / "exit");
    std::getline(in, code);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(code, "1");
  std::ifstream err(dir_ / "err");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()), "");
}

INSTANTIATE_TEST_SUITE_P(Terminals, TermPixels,
                         testing::Values(Terminal{"xterm",
                                                  {"xterm",
                                                   "-ti",
                                                   "vt340",
                                                   "-xrm",
                                                   "XTerm*decTerminalID: vt340",
                                                   "-xrm",
                                                   "XTerm*numColorRegisters: 256",
                                                   "-bg",
                                                   "black",
                                                   "-fg",
                                                   "white",
                                                   "-bw",
                                                   "0",
                                                   "-fa",
                                                   "Monospace",
                                                   "-fs",
                                                   "10",
                                                   "-geometry",
                                                   "120x45+0+0",
                                                   "-e",
                                                   "sh"},
                                                  "xterm",
                                                  3},
                                         Terminal{"kitty",
                                                  {"kitty", "--config", "NONE", "-o", "initial_window_width=900", "-o",
                                                   "initial_window_height=700", "-o", "remember_window_size=no", "sh"},
                                                  "kitty",
                                                  0}),
                         [](const testing::TestParamInfo<Terminal>& info) { return std::string(info.param.name); });

}  // namespace
