// Both programs in a real window: an X server of the test's own (Xvfb), keys
// pressed with xdotool, the window read back with ImageMagick's import and
// compared, pixel block by pixel block, with the frames the program captured.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "frame/engines.h"
#include "frame/filters.h"
#include "frame/frame.h"
#include "frame_match.h"
#include "run_program.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

const std::string card = TESTCARD_BMP;
// Often enough to see a key act within a moment, seldom enough not to fill the
// disk when the optimised programs draw some ten thousand frames a second. Never
// a multiple of 256: both programs start turning by pi/128 a frame, and frames
// 256 apart would look like a picture standing still.
#ifdef NDEBUG
const char* const capture_every = "500";
#else
const char* const capture_every = "50";
#endif

const char* const pixtwirl_closing = "Psst. Testing out the original code or modification you did to it? Then press\n";

class WindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* t : {"Xvfb", "xdotool", "import"})
      if (find_tool(t).empty()) missing_ += std::string(missing_.empty() ? "" : ", ") + t;
    if (!missing_.empty()) return;
    server_ = start_x_server();
    if (!server_.display.empty()) ::setenv("DISPLAY", server_.display.c_str(), 1);
  }

  static void TearDownTestSuite() { stop_x_server(server_); }

  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "the window test needs " << missing_ << " (scripts/setup.sh installs them)";
    ASSERT_FALSE(server_.display.empty()) << "Xvfb did not start";
    for (int i = 0; i < 200; ++i) rows_[i] = static_cast<std::uint16_t>(i * 320);
    picture_ = frame_pixels(card);
    ASSERT_EQ(picture_.size(), 64000u);
  }

  void TearDown() override {
    program_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Starts a program on the bundled card in the window, with the prompt answered,
  // some frames captured, in a folder of its own; waits for its window.
  // With keys empty, no key script: the prompt waits for a key in the window.
  void start(const std::string& exe, const std::string& name, const std::string& keys = "space") {
    dir_ = fresh_folder("window-" + name);
    captures_ = dir_ / "frames";
    std::filesystem::create_directories(captures_);
    std::map<std::string, std::string> env{{"TWIRL_VIDEO", "sdl"},
                                           {"TWIRL_CAPTURE", captures_.string()},
                                           {"TWIRL_CAPTURE_EVERY", capture_every},
                                           {"TWIRL_PACE", "off"}};
    if (!keys.empty()) env["TWIRL_KEYS"] = keys;
    program_ = std::make_unique<Child>(std::vector<std::string>{exe, card}, env, dir_.string());
    // The window shows under the program's bare name while SDL is still making it;
    // the display's thread gives it the status, or the wait for a key, only once it
    // is made. Focus asked of it before then was seen to fail on a loaded machine.
    const std::string title = "^" + std::filesystem::path(exe).filename().string() + " .";
    const ToolResult found = tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", title}, 30s);
    ASSERT_EQ(found.code, 0) << found.err;
    window_ = std::stoul(found.out);
    ASSERT_NE(window_, 0u);
    // Without a window manager nobody gives the window the keyboard; ask for it.
    const ToolResult focused = tool({"xdotool", "windowfocus", "--sync", std::to_string(window_)});
    ASSERT_EQ(focused.code, 0) << focused.err;
  }

  void press(const std::string& keys) {
    const ToolResult r = tool({"xdotool", "key", "--clearmodifiers", keys});
    ASSERT_EQ(r.code, 0) << r.err;
  }

  std::optional<Shot> screenshot() {
    const ToolResult r = tool({"import", "-silent", "-window", std::to_string(window_), "-depth", "8", "ppm:-"});
    if (r.code != 0) return std::nullopt;
    return parse_ppm(r.out);
  }

  // The newest captured frame that is surely complete: the one before the newest.
  // Older ones are removed, so a fast program does not fill the disk.
  std::optional<std::pair<std::uint32_t, Frame>> latest_frame() {
    std::vector<std::filesystem::path> frames = captured_frames(captures_);
    if (frames.size() < 2) return std::nullopt;
    const auto& p = frames[frames.size() - 2];
    for (std::size_t i = 0; i + 2 < frames.size(); ++i) std::filesystem::remove(frames[i]);
    const std::string stem = p.stem().string();
    return std::pair{static_cast<std::uint32_t>(std::stoul(stem.substr(6))), load_frame(p)};
  }

  // Waits until two captures in a row show the same still picture, and it passes
  // the check given; returns it.
  Frame still_frame(const std::function<bool(const Frame&)>& check = {}) {
    const auto deadline = steady::now() + 30s;
    std::uint32_t last_number = 0;
    Frame last;
    while (steady::now() < deadline && program_->running()) {
      if (auto f = latest_frame(); f && f->first != last_number) {
        if (same_apart_from_fps(f->second, last) && (!check || check(f->second))) return f->second;
        last_number = f->first;
        last = f->second;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no still picture" << (check ? " of the view expected" : "") << " within 30 s";
    return {};
  }

  // Waits until the picture moves: two captures in a row that differ.
  void moving() {
    const auto deadline = steady::now() + 30s;
    std::uint32_t last_number = 0;
    Frame last;
    while (steady::now() < deadline && program_->running()) {
      if (auto f = latest_frame(); f && f->first != last_number) {
        if (last.valid() && !same_apart_from_fps(f->second, last)) return;
        last_number = f->first;
        last = f->second;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the picture did not move within 30 s";
  }

  // The window shows the frame, placed as accepted: tried for a while, since a
  // resize or a new frame reaches the window only at its next present.
  testing::AssertionResult window_shows_if(const Frame& f, const std::function<bool(const Placement&)>& accept,
                                           const std::string& wanted, Placement* where = nullptr) {
    Placement got;
    const auto deadline = steady::now() + 20s;
    testing::AssertionResult last = testing::AssertionFailure() << "no screenshot";
    while (steady::now() < deadline) {
      if (auto s = screenshot()) {
        last = shows(*s, f, &got);
        if (last && accept(got)) {
          if (where) *where = got;
          return last;
        }
        if (last) last = testing::AssertionFailure() << "picture at " << got << ", not " << wanted;
      }
      std::this_thread::sleep_for(50ms);
    }
    return last;
  }

  testing::AssertionResult window_shows_at(const Frame& f, const Placement& want) {
    std::ostringstream text;
    text << want;
    return window_shows_if(
        f, [&](const Placement& p) { return p == want; }, text.str());
  }

  // The window's title becomes want: the display's thread sets a title at its
  // next turn, after the window has opened under the program's bare name.
  testing::AssertionResult titled(const std::string& want) {
    std::string got;
    for (const auto until = steady::now() + 10s; steady::now() < until;) {
      const ToolResult r = tool({"xdotool", "getwindowname", std::to_string(window_)});
      got = r.out.substr(0, r.out.find('\n'));
      if (got == want) return testing::AssertionSuccess();
      std::this_thread::sleep_for(20ms);
    }
    return testing::AssertionFailure() << "title \"" << got << "\", not \"" << want << "\"";
  }

  void resize(int w, int h) {
    ASSERT_EQ(
        tool({"xdotool", "windowsize", "--sync", std::to_string(window_), std::to_string(w), std::to_string(h)}).code,
        0);
  }

  // The window of pixtwirl's engine e at a view, with the filter run after it.
  std::vector<unsigned char> engine_window(int e, float scale, float angle, void (*filter)() = nullptr) {
    std::vector<unsigned char> frame(64000, 0);
    texture = picture_.data();
    composite = frame.data();
    y320 = rows_;
    engine_table[e].draw(scale, angle);
    if (filter) filter();
    return cut(frame);
  }

  static std::vector<unsigned char> cut(const std::vector<unsigned char>& frame) {
    std::vector<unsigned char> w;
    for (int y = 0; y < 200; ++y) w.insert(w.end(), frame.begin() + y * 320 + 60, frame.begin() + y * 320 + 260);
    return w;
  }

  static inline std::string missing_;
  static inline XServer server_;

  std::vector<unsigned char> picture_;
  std::uint16_t rows_[200];
  std::filesystem::path dir_, captures_;
  std::unique_ptr<Child> program_;
  unsigned long window_ = 0;
};

constexpr float right_angle = 1.5707964f;

TEST_F(WindowTest, PixtwirlKeysInTheWindowAndThePictureItShows) {
  start(PIXTWIRL_EXE, "pixtwirl");
  ASSERT_FALSE(HasFatalFailure());

  // Y stills the picture at natural size, a quarter turn round.
  press("y");
  const auto view_y = engine_window(0, 1, right_angle);
  Frame f = still_frame([&](const Frame& f) { return cut(f.pixels) == view_y; });
  EXPECT_TRUE(window_shows_at(f, {2, 0, 40}));  // 640x480: 640x400 between 40-line black bands

  // An engine key: the pipelined extended one draws the still view its own way.
  const auto view_x = engine_window(4, 1, right_angle);
  ASSERT_NE(view_x, view_y);
  press("x");
  f = still_frame([&](const Frame& f) { return cut(f.pixels) == view_x; });
  EXPECT_TRUE(window_shows_at(f, {2, 0, 40}));

  // A filter key: trilinear over that.
  const auto view_x3 = engine_window(4, 1, right_angle, trilinear);
  ASSERT_NE(view_x3, view_x);
  press("3");
  f = still_frame([&](const Frame& f) { return cut(f.pixels) == view_x3; });
  EXPECT_TRUE(window_shows_at(f, {2, 0, 40}));

  // The left arrow sets it turning; the right arrow stops it again. Where it stops
  // is not asked: a turn of 256 frames comes back to the view it started from, and
  // how many frames pass between the two keys is the machine's load.
  press("Left");
  moving();
  press("Right");
  f = still_frame();
  EXPECT_TRUE(window_shows_at(f, {2, 0, 40}));

  press("Escape");
  EXPECT_EQ(program_->finish(20s), 1) << program_->err();
  EXPECT_NE(program_->out().find(pixtwirl_closing), std::string::npos) << program_->out();
}

// No terminal and no key script: the window opens for the prompt's key, and the run
// goes on from the key pressed there.
TEST_F(WindowTest, WithNoOtherWayInTheFirstKeyIsTakenInTheWindow) {
  start(PIXTWIRL_EXE, "first-key", "");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(titled("pixtwirl \u00b7 waiting for a key in this window"));
  EXPECT_TRUE(program_->running());
  press("space");
  moving();
  press("Escape");
  EXPECT_EQ(program_->finish(20s), 1) << program_->err();
}

TEST_F(WindowTest, ResizeFullScreenPrintScreenAndClose) {
  start(PIXTWIRL_EXE, "host-keys");
  ASSERT_FALSE(HasFatalFailure());
  press("y");
  const auto view_y = engine_window(0, 1, right_angle);
  const Frame f = still_frame([&](const Frame& f) { return cut(f.pixels) == view_y; });

  // The window in the screen's corner, so any size up to the screen's is in view.
  ASSERT_EQ(tool({"xdotool", "windowmove", "--sync", std::to_string(window_), "0", "0"}).code, 0);
  struct Size {
    int w, h;
  };
  for (const Size s : {Size{1000, 700}, Size{500, 400}, Size{1024, 768}, Size{1000, 500}, Size{641, 481}}) {
    resize(s.w, s.h);
    EXPECT_TRUE(window_shows_at(f, centred(s.w, s.h))) << s.w << "x" << s.h;
  }

  // Alt+Enter asks for the whole screen. A bare X server has no window manager to
  // grant the request, so the window itself is made to cover the screen: the whole
  // picture, letterboxed at the screen's size. The second Alt+Enter brings back the
  // window as it was.
  resize(1000, 700);
  EXPECT_TRUE(window_shows_at(f, centred(1000, 700)));
  press("alt+Return");
  EXPECT_TRUE(window_shows_at(f, centred(1024, 768)));
  press("alt+Return");
  EXPECT_TRUE(window_shows_at(f, centred(1000, 700)));
  EXPECT_TRUE(program_->running());

  // Print Screen: the frame shown, in the layout the loaders read, in the
  // program's current folder.
  press("Print");
  const auto shot_path = dir_ / "screenshot-0001.bmp";
  const auto deadline = steady::now() + 10s;
  while (steady::now() < deadline &&
         !(std::filesystem::exists(shot_path) && std::filesystem::file_size(shot_path) == 65078))
    std::this_thread::sleep_for(20ms);
  const Frame printed = load_frame(shot_path);
  ASSERT_TRUE(printed.valid());
  EXPECT_TRUE(same_apart_from_fps(printed, f));
  EXPECT_TRUE(window_shows_at(printed, centred(1000, 700)));
  press("Print");
  for (auto until = steady::now() + 10s;
       steady::now() < until && !std::filesystem::exists(dir_ / "screenshot-0002.bmp");)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "screenshot-0002.bmp")) << "a second Print Screen takes the next number";

  // Closing the window is Escape: the normal end, with its closing text.
  ASSERT_TRUE(close_politely(window_)) << "cannot reach the X server to close the window";
  EXPECT_EQ(program_->finish(20s), 1) << program_->err();
  EXPECT_NE(program_->out().find(pixtwirl_closing), std::string::npos) << program_->out();
}

TEST_F(WindowTest, TheTitleNamesEngineFilterAndPaceAndFollowsTheKeys) {
  start(PIXTWIRL_EXE, "title");
  ASSERT_FALSE(HasFatalFailure());
  const std::string dot = " \u00b7 ";
  EXPECT_TRUE(titled("pixtwirl" + dot + "FastRotateScale" + dot + "no filter" + dot + "unpaced (Ctrl+F12)"));
  press("a");
  press("2");
  EXPECT_TRUE(titled("pixtwirl" + dot + "PipelinedFixedRotateScale" + dot + "bilinear" + dot + "unpaced (Ctrl+F12)"));
  // Ctrl+F12 is the machine's: round from off to 486, display and off again,
  // and the program never sees an F12.
  const std::string start = "pixtwirl" + dot + "PipelinedFixedRotateScale" + dot + "bilinear" + dot;
  press("ctrl+F12");
  EXPECT_TRUE(titled(start + "paced as a 486 (Ctrl+F12)"));
  press("ctrl+F12");
  EXPECT_TRUE(titled(start + "one pass a displayed frame (Ctrl+F12)"));
  press("ctrl+F12");
  EXPECT_TRUE(titled(start + "unpaced (Ctrl+F12)"));
  press("4");
  EXPECT_TRUE(
      titled("pixtwirl" + dot + "PipelinedFixedRotateScale" + dot + "hyperlinear" + dot + "unpaced (Ctrl+F12)"));
  press("Escape");
  EXPECT_EQ(program_->finish(20s), 1) << program_->err();
}

TEST_F(WindowTest, WindowDestroyedByAnotherClientEndsAsAClose) {
  start(PIXTWIRL_EXE, "destroyed");
  ASSERT_FALSE(HasFatalFailure());
  moving();
  // xdotool's windowclose destroys the window outright, as no window manager would.
  ASSERT_EQ(tool({"xdotool", "windowclose", std::to_string(window_)}).code, 0);
  EXPECT_EQ(program_->finish(20s), 1) << program_->err();
  EXPECT_NE(program_->out().find(pixtwirl_closing), std::string::npos) << program_->out();
}

// The program's own end, through its exit list: the capture keeps the last frame
// (only the last is asked for here), and the code tells a lost display apart.
TEST_F(WindowTest, LosingTheXServerEndsWithItsOwnCodeKeepingTheLastFrame) {
  XServer second = start_x_server();
  ASSERT_FALSE(second.display.empty());
  const auto frames = fresh_folder("x-lost");
  Child program({PIXTWIRL_EXE, card}, {{"DISPLAY", second.display},
                                       {"TWIRL_VIDEO", "sdl"},
                                       {"TWIRL_KEYS", "space"},
                                       {"TWIRL_CAPTURE", frames.string()},
                                       {"TWIRL_CAPTURE_EVERY", "100000000"}});
  const ToolResult found = tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^pixtwirl( |$)"}, 30s,
                                {{"DISPLAY", second.display}});
  ASSERT_EQ(found.code, 0) << found.err;
  // Only a frame written can be kept, so the server goes once the picture is in
  // the window: the card's mid greys, where a window not yet drawn in shows black
  // or the server's background of black and white dots.
  const std::string window = found.out.substr(0, found.out.find('\n'));
  bool pictured = false;
  for (const auto until = steady::now() + 30s; !pictured && steady::now() < until && program.running();) {
    const ToolResult r =
        tool({"import", "-silent", "-window", window, "-depth", "8", "ppm:-"}, 20s, {{"DISPLAY", second.display}});
    if (const auto shot = r.code == 0 ? parse_ppm(r.out) : std::nullopt)
      for (std::size_t i = 0; !pictured && i + 2 < shot->rgb.size(); i += 3)
        pictured = shot->rgb[i] != 0 && shot->rgb[i] != 255;
    if (!pictured) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(pictured) << "the picture never reached the window";
  stop_x_server(second);
  EXPECT_EQ(program.finish(20s), 69) << program.err();
  EXPECT_NE(program.err().find("the X display went away"), std::string::npos) << program.err();
  const auto kept = captured_frames(frames);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(kept[0]), 65078u);
  std::filesystem::remove_all(frames);
}

#ifdef TWIRLITE_EXE
TEST_F(WindowTest, TwirliteKeysInTheWindowAndThePictureItShows) {
  start(TWIRLITE_EXE, "twirlite");
  ASSERT_FALSE(HasFatalFailure());

  // The right arrow takes the start speed back to exactly zero: the picture stands.
  moving();
  press("Right");
  Frame plain = still_frame();
  EXPECT_TRUE(window_shows_at(plain, {2, 0, 40}));

  // A filter key acts from the next frame on and stays.
  press("2");
  Frame smoothed = still_frame([&](const Frame& f) { return !same_apart_from_fps(f, plain); });
  EXPECT_TRUE(window_shows_at(smoothed, {2, 0, 40}));

  // The arrows: turning again, then still once more.
  press("Left");
  moving();
  press("Right");
  const Frame again = still_frame();
  EXPECT_TRUE(window_shows_at(again, {2, 0, 40}));

  // Closing the window is Escape here too: exit code 0 and the credits.
  ASSERT_TRUE(close_politely(window_));
  EXPECT_EQ(program_->finish(20s), 0) << program_->err();
  EXPECT_NE(program_->out().find("TWIRLITE is written and kept by the pixtwirl authors."), std::string::npos)
      << program_->out();
}

TEST_F(WindowTest, TwirliteEndsOnEscapeInTheWindow) {
  start(TWIRLITE_EXE, "twirlite-esc");
  ASSERT_FALSE(HasFatalFailure());
  moving();
  press("Escape");
  EXPECT_EQ(program_->finish(20s), 0) << program_->err();
}
#endif

}  // namespace
