// The full prototyper run as a user runs it: its texts, exit codes and frames.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "frame/engines.h"
#include "frame/filters.h"
#include "screen/overlay.h"
#include "frame/frame.h"
#include "run_program.h"

namespace {

const std::string exe = PIXTWIRL_EXE;
const std::string card = TESTCARD_BMP;

const char* const usage = "Use: PIXTWIRL 'filename.bmp'\nSuch as PIXTWIRL KOBALTIN.BMP\n";
const char* const help_start = "This program requires at least a 486 with an integrated 387 grade FPU.\n";
const char* const prompt = "Press any key to start...";
const char* const closing = "Psst. Testing out the original code or modification you did to it? Then press\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PixtwirlStartUp, WrongArgumentCountPrintsBannerAndUsageOnly) {
  // 65,537 words after the name: a count held in 16 bits would take them for one.
  std::vector<std::string> many(65537, "x");
  many[0] = card;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{card, card}, many}) {
    // No key script: a program that waited for a key would run into the time limit.
    const ProgramResult r = run_program(exe, args, {}, 20);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out.rfind("PIXTWIRL", 0), 0u) << r.out;
    EXPECT_TRUE(contains(r.out, "\nLast compiled ")) << r.out;
    EXPECT_TRUE(contains(r.out, " lines of source code.\n")) << r.out;
    EXPECT_TRUE(contains(r.out, " FPU:387.\n\n")) << r.out;
    EXPECT_TRUE(r.out.size() > std::strlen(usage) &&
                r.out.compare(r.out.size() - std::strlen(usage), std::string::npos, usage) == 0)
        << r.out;
    EXPECT_FALSE(contains(r.out, help_start));
    EXPECT_FALSE(contains(r.out, prompt));
  }
}

TEST(PixtwirlStartUp, BuildLineHasTwoDigitDayAndTime) {
  const ProgramResult r = run_program(exe, {}, {}, 20);
  const auto at = r.out.find("Last compiled ");
  ASSERT_NE(at, std::string::npos);
  const std::string line = r.out.substr(at + 14, 21);  // "Apr 09 1996 01:59:36."
  EXPECT_TRUE(std::isalpha(line[0]) && line[3] == ' ' && std::isdigit(line[4]) && std::isdigit(line[5]) &&
              line[6] == ' ' && line[11] == ' ' && line[14] == ':' && line[17] == ':' && line[20] == '.')
      << line;
}

TEST(PixtwirlStartUp, MissingFileIsReportedAfterThePrompt) {
  const std::string name = "no such picture.bmp";
  const ProgramResult r = run_program(exe, {name}, {{"TWIRL_KEYS", "esc"}}, 20);
  EXPECT_EQ(r.exit_code, 66);
  EXPECT_TRUE(contains(r.out, help_start));
  EXPECT_TRUE(contains(r.out, prompt));
  EXPECT_TRUE(contains(r.out, "The file no such picture.bmp does not exist.\n")) << r.out;
  EXPECT_FALSE(contains(r.out, closing));
}

// The program's own sentence, and after it, on standard error, what it was.
TEST(PixtwirlStartUp, DirectoryIsReportedAsMissingThenNamedAsAFolder) {
  const ProgramResult r = run_program(exe, {"/tmp"}, {{"TWIRL_KEYS", "a"}}, 20);
  EXPECT_EQ(r.exit_code, 66);
  EXPECT_TRUE(contains(r.out, "The file /tmp does not exist.\n")) << r.out;
  EXPECT_EQ(r.err, "pixtwirl: /tmp is a folder, not a file\n");
}

TEST(PixtwirlStartUp, EachShortageOfMemoryEndsSilentlyWithItsCode) {
  // y320 (400 bytes), texture (64,000), the loader's colour table (1,024) and its
  // pixel block (64,000 while texture is held): one byte short of each.
  for (int limit : {399, 64399, 65423, 128399}) {
    const ProgramResult r =
        run_program(exe, {card}, {{"TWIRL_KEYS", "esc"}, {"TWIRL_MEMORY", std::to_string(limit)}}, 20);
    EXPECT_EQ(r.exit_code, 71) << limit;
    EXPECT_TRUE(contains(r.out, prompt)) << limit;
    EXPECT_FALSE(contains(r.out, "does not exist")) << limit;
    EXPECT_FALSE(contains(r.out, closing)) << limit;
    const std::string after = r.out.substr(r.out.find(prompt) + std::strlen(prompt));
    EXPECT_EQ(after, "\n") << limit;  // the cleared text screen, as a transcript shows it
  }
}

TEST(PixtwirlStartUp, BadHostSettingsStopBeforeAnything) {
  const std::map<std::string, std::string> bad[] = {
      {{"TWIRL_KEYS", "esc nonsense"}},
      {{"TWIRL_KEYS", "@12x"}},
      {{"TWIRL_CAPTURE", "/proc/no-such/place"}},
      {{"TWIRL_CAPTURE_EVERY", "0"}},
      {{"TWIRL_VIDEO", "vga"}},
      {{"TWIRL_MEMORY", "lots"}},
      // A number is digits alone: a space on either side is refused alike.
      {{"TWIRL_MEMORY", " 200000"}},
      {{"TWIRL_CAPTURE_EVERY", "2 "}},
      // Set, but to nothing: a script with no keys would wait at the prompt for
      // ever, and an empty display is no display.
      {{"TWIRL_KEYS", ""}},
      {{"TWIRL_KEYS", " \t \n"}},
      {{"TWIRL_VIDEO", ""}},
      {{"TWIRL_PACE", ""}},
      {{"TWIRL_PACE", "fast"}},
      {{"TWIRL_SIMD", "sse4"}},
      {{"TWIRL_SIMD", ""}},
  };
  for (const auto& env : bad) {
    const ProgramResult r = run_program(exe, {card}, env, 20);
    EXPECT_EQ(r.exit_code, 64) << env.begin()->second;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  const ProgramResult r = run_program(exe, {card}, {{"TWIRL_KEYS", "esc nonsense"}}, 20);
  EXPECT_TRUE(contains(r.err, "nonsense")) << r.err;
}

#ifndef TWIRL_WITH_SDL
TEST(PixtwirlStartUp, WindowAskedOfABuildWithoutOneStops) {
  const ProgramResult r = run_program(exe, {card}, {{"TWIRL_VIDEO", "sdl"}, {"TWIRL_KEYS", "space esc"}}, 20);
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "TWIRL_VIDEO: this build has no window (sdl); use term or none\n");
}
#endif

#ifdef TWIRL_WITH_SDL
// With no window to be had, the line saying so comes where the display first
// matters, at the prompt, and again after the program's last line, where the
// closing text cannot push it out of view; SDL's own complaint about the run-time
// folder is not the user's. --help and --version say nothing of it.
TEST(PixtwirlStartUp, WithoutADisplayTheFallbackLineComesAtThePromptAndLast) {
  const std::string fallback = "sdl display cannot be opened here; going on as none\n";
  const ProgramResult r = run_program("/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>&1", exe, card},
                                      {{"TWIRL_VIDEO", "sdl"},
                                       {"TWIRL_KEYS", "space esc"},
                                       {"DISPLAY", ""},
                                       {"WAYLAND_DISPLAY", ""},
                                       {"XDG_RUNTIME_DIR", ""}},
                                      20);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.rfind("PIXTWIRL", 0), 0u) << r.out;
  EXPECT_TRUE(contains(r.out, "Press any key to start..." + fallback)) << r.out;
  ASSERT_GT(r.out.size(), fallback.size());
  EXPECT_EQ(r.out.substr(r.out.size() - fallback.size()), fallback) << r.out;
  EXPECT_TRUE(contains(r.out, closing));
  EXPECT_FALSE(contains(r.out, "XDG_RUNTIME_DIR")) << r.out;
  for (const char* asked : {"--help", "--version"}) {
    const ProgramResult a =
        run_program(exe, {asked}, {{"TWIRL_VIDEO", "sdl"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 20);
    EXPECT_EQ(a.exit_code, 0) << asked;
    EXPECT_EQ(a.err, "") << asked;
  }
}
#endif

// A file of another layout is still read at the fixed offsets, as the program
// always has, but standard error says what it looks like and how to convert it.
TEST(PixtwirlStartUp, APictureOfAnotherLayoutGetsOneLineAndStillRuns) {
  const auto dir = fresh_folder("other-layout");
  const auto png = dir / "holiday.png";
  {
    std::ofstream f(png, std::ios::binary);
    const std::string start("\x89PNG\r\n\x1a\n", 8);
    f << start << std::string(70000, '\x42');
  }
  const ProgramResult r = run_program(exe, {png.string()}, {{"TWIRL_KEYS", "space esc"}}, 20);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.out, closing));
  // The converter this build made, by its path (it is not on PATH), writing into
  // the current folder.
#ifdef TWIRLCONVERT_EXE
  const std::string converter = TWIRLCONVERT_EXE;
#else
  const std::string converter = "twirlconvert";
#endif
  EXPECT_EQ(r.err, "pixtwirl: " + png.string() + " looks like a PNG picture, not a 320x200 BMP of 8 bits a pixel; `" +
                       converter + " " + png.string() + " holiday.bmp` turns it into one\n");

  const ProgramResult card_run = run_program(exe, {card}, {{"TWIRL_KEYS", "space esc"}}, 20);
  EXPECT_EQ(card_run.exit_code, 1);
  EXPECT_EQ(card_run.err, "");
  std::filesystem::remove_all(dir);
}

// Frames of a run and the view each was drawn at, computed beside it.
class PixtwirlRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(read_file(card).size(), 65078u);
    picture = frame_pixels(card);
    for (int i = 0; i < 200; ++i) rows[i] = static_cast<std::uint16_t>(i * 320);
    texture = picture.data();
    composite = expected.data();
    y320 = rows;
  }

  // Runs with the script and returns the captured frames.
  std::vector<std::vector<unsigned char>> run(const std::string& keys, const std::string& name,
                                              ProgramResult* result = nullptr) {
    const auto dir = fresh_folder(name);
    ProgramResult r = run_program(exe, {card}, {{"TWIRL_KEYS", keys}, {"TWIRL_CAPTURE", dir}}, 60);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.out, closing));
    std::vector<std::vector<unsigned char>> frames;
    for (const auto& f : captured_frames(dir)) frames.push_back(frame_pixels(f));
    std::filesystem::remove_all(dir);
    if (result) *result = r;
    return frames;
  }

  // The window the engine draws for a view.
  std::vector<unsigned char> window(int engine, float scale, float angle) {
    engine_table[engine].draw(scale, angle);
    return cut(expected);
  }

  static std::vector<unsigned char> cut(const std::vector<unsigned char>& frame) {
    std::vector<unsigned char> w;
    for (int y = 0; y < 200; ++y) w.insert(w.end(), frame.begin() + y * 320 + 60, frame.begin() + y * 320 + 260);
    return w;
  }

  std::vector<unsigned char> picture, expected = std::vector<unsigned char>(64000, 0);
  std::uint16_t rows[200];
};

const float start_angle = 0.012271847f, start_speed = -0.024543693f, start_scale = 1.05f;
float turned(float a, float v) {
  a = static_cast<float>(double(a) + double(v));
  if (a > 6.28318530718) a = static_cast<float>(double(a) - 6.28318530718);
  if (a < -6.28318530718) a = static_cast<float>(double(a) + 6.28318530718);
  return a;
}

TEST_F(PixtwirlRun, WithoutKeysTheCardTurnsByTheStartSpeedAndEscapeFrameIsShown) {
  ProgramResult r;
  const auto frames = run("space @3 esc", "plain", &r);
  // Three frames before the wait ends, and the frame of the pass that reads Escape.
  ASSERT_EQ(frames.size(), 4u);
  float angle = start_angle;
  for (const auto& f : frames) {
    EXPECT_EQ(cut(f), window(0, start_scale, angle));
    angle = turned(angle, start_speed);
  }
  // Outside the window only the overlay's label may be lit.
  for (int y = 0; y < 200; ++y)
    for (int x : {0, 30, 59, 260, 319}) {
      if (y >= 8 && y < 16 && x < 24) continue;
      EXPECT_EQ(frames[0][y * 320 + x], 0) << x << "," << y;
    }
  EXPECT_TRUE(contains(r.out, "              M=~4.5fps F=~6fps X=~12fps N=~22fps A=~34fps\n\n"));
}

TEST_F(PixtwirlRun, ViewKeysActOnTheFrameOfTheirPass) {
  struct Case {
    std::string keys;
    std::function<void(float&, float&, float&)> first;  // the view of the first frame
  };
  const double arrow = 3.14159265359 / 128, eighth = 3.14159265359 / 4;
  const Case cases[] = {
      {"y",
       [](float& s, float& a, float& v) {
         s = 1;
         a = 1.5707964f;
         v = 0;
       }},
      {"Y",
       [](float& s, float& a, float& v) {
         s = 1;
         a = 1.5707964f;
         v = 0;
       }},
      {"z",
       [](float& s, float& a, float& v) {
         s = 0.5f;
         a = 1.5707964f;
         v = -0.1f;
       }},
      {"h",
       [&](float&, float& a, float& v) {
         a = static_cast<float>(a + eighth);
         v = 0;
       }},
      {"S",
       [&](float&, float& a, float& v) {
         a = static_cast<float>(a - eighth);
         v = 0;
       }},
      {"left", [&](float&, float&, float& v) { v = static_cast<float>(v + arrow); }},
      {"right", [&](float&, float&, float& v) { v = static_cast<float>(v - arrow); }},
      {"-", [](float& s, float&, float&) { s = static_cast<float>(s - 0.05); }},
      {"=", [](float& s, float&, float&) { s = static_cast<float>(s + 0.05); }},
      {"]", [](float& s, float&, float&) { s = static_cast<float>(s + 0.5); }},
      // Keys that must change nothing: "+", BACKSPACE, the up arrow (72 is "H"),
      // F3 (61 is "=") and an unbound letter.
      {"+", [](float&, float&, float&) {}},
      {"bksp", [](float&, float&, float&) {}},
      {"up", [](float&, float&, float&) {}},
      {"f3", [](float&, float&, float&) {}},
      {"q", [](float&, float&, float&) {}},
  };
  for (const Case& c : cases) {
    const auto frames = run("space " + c.keys + " @2 esc", "view", nullptr);
    ASSERT_EQ(frames.size(), 3u) << c.keys;
    float scale = start_scale, angle = start_angle, speed = start_speed;
    c.first(scale, angle, speed);
    for (const auto& f : frames) {
      EXPECT_EQ(cut(f), window(0, scale, angle)) << c.keys;
      angle = turned(angle, speed);
    }
  }
}

TEST_F(PixtwirlRun, ArrowAtThePromptLeavesNothingForTheLoop) {
  // The right arrow's second code is 77, the code of "M": left over, it would
  // select MathematicalRotateScale for the first frame.
  const auto frames = run("right @1 esc", "prompt-arrow", nullptr);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(cut(frames[0]), window(0, start_scale, start_angle));
  EXPECT_NE(cut(frames[0]), window(2, start_scale, start_angle));
}

TEST_F(PixtwirlRun, CoarseZoomGoesThroughZeroToNegative) {
  const auto frames = run("space [ [ [ @4 esc", "coarse", nullptr);
  ASSERT_EQ(frames.size(), 5u);
  const float scales[] = {0.55f, 0.05f, -0.45f, -0.45f, -0.45f};
  float angle = start_angle;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cut(frames[i]), window(0, scales[i], angle)) << i;
    angle = turned(angle, start_speed);
  }
}

TEST_F(PixtwirlRun, EngineKeysInBothCasesSelectByTheTable) {
  const auto frames = run("space f M a X n @5 esc", "engines", nullptr);
  ASSERT_EQ(frames.size(), 6u);
  const int engine_of_frame[] = {1, 2, 3, 4, 0, 0};
  float angle = start_angle;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(cut(frames[i]), window(engine_of_frame[i], start_scale, angle)) << i;
    angle = turned(angle, start_speed);
  }
}

TEST_F(PixtwirlRun, FilterKeysSmoothFromTheirOwnFrameAndOneTurnsItOff) {
  const auto frames = run("space 2 @1 3 @2 4 @3 1 @4 esc", "filters", nullptr);
  ASSERT_EQ(frames.size(), 5u);
  void (*const filter_of_frame[])() = {bilinear, trilinear, hyperlinear, nullptr, nullptr};
  float angle = start_angle;
  for (int i = 0; i < 5; ++i) {
    engine_table[0].draw(start_scale, angle);
    if (filter_of_frame[i]) filter_of_frame[i]();
    EXPECT_EQ(cut(frames[i]), cut(expected)) << i;
    angle = turned(angle, start_speed);
  }
}

TEST(PixtwirlBreak, CtrlCEndsWithCaretCAndTwoHundredFiftyFive) {
  for (const char* keys : {"space @3 ctrl-c", "ctrl-c", "space @2 break"}) {
    const ProgramResult r = run_program(exe, {card}, {{"TWIRL_KEYS", keys}}, 20);
    EXPECT_EQ(r.exit_code, 255) << keys;
    ASSERT_GE(r.out.size(), 3u);
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "^C\n") << keys;
    EXPECT_FALSE(contains(r.out, closing)) << keys;
  }
}

// The glyph of each digit, as print_fps draws it.
std::vector<std::vector<unsigned char>> digit_glyphs() {
  std::vector<unsigned char> frame(64000, 0);
  composite = frame.data();
  setup_fps();
  std::vector<std::vector<unsigned char>> glyphs(10);
  for (const auto& [number, first] : {std::pair{12345, 1}, std::pair{67890, 6}}) {
    print_fps(number);
    for (int cell = 0; cell < 5; ++cell) {
      std::vector<unsigned char> g;
      for (int r = 0; r < 8; ++r)
        g.insert(g.end(), frame.begin() + r * 320 + cell * 8, frame.begin() + r * 320 + cell * 8 + 8);
      glyphs[(first + cell) % 10] = g;
    }
  }
  return glyphs;
}

// The number the overlay shows in a frame: digits from the left, then blank cells.
std::string overlay_number(const std::vector<unsigned char>& f) {
  // setup_fps turns the font into pixels in place, once a process, as the program does.
  static const auto glyphs = digit_glyphs();
  std::string number;
  bool ended = false;
  for (int cell = 0; cell < 6; ++cell) {
    std::vector<unsigned char> g;
    for (int row = 0; row < 8; ++row)
      g.insert(g.end(), f.begin() + row * 320 + cell * 8, f.begin() + row * 320 + cell * 8 + 8);
    int digit = -1;
    for (int d = 0; d < 10; ++d)
      if (g == glyphs[d]) digit = d;
    if (digit < 0) {
      EXPECT_TRUE(std::all_of(g.begin(), g.end(), [](unsigned char v) { return v == 0; })) << cell;
      ended = true;
    } else {
      EXPECT_FALSE(ended) << "a digit after a blank cell";
      number += static_cast<char>('0' + digit);
    }
  }
  return number;
}

// The last frame of a run of the script, with the settings given.
std::vector<unsigned char> last_frame(const std::string& keys, const std::string& name,
                                      std::map<std::string, std::string> env = {}) {
  const auto dir = fresh_folder(name);
  env.insert({{"TWIRL_KEYS", keys}, {"TWIRL_CAPTURE", dir}, {"TWIRL_CAPTURE_EVERY", "1000000000"}});
  const ProgramResult r = run_program(exe, {card}, env, 30);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const auto frames = captured_frames(dir);
  EXPECT_EQ(frames.size(), 1u);  // only the last frame before the display closed
  std::vector<unsigned char> f = frames.empty() ? std::vector<unsigned char>(64000, 0) : frame_pixels(frames[0]);
  std::filesystem::remove_all(dir);
  return f;
}

TEST(PixtwirlOverlay, AfterASecondTheFrameCountStandsAboveTheLabel) {
  const auto f = last_frame("space @1500ms esc", "fps");
  const std::string number = overlay_number(f);
  ASSERT_FALSE(number.empty());
  EXPECT_NE(number[0], '0');
  // The label: "FPS" in rows 8..15, columns 0..23.
  const char* label[8] = {".######.######...####...", ".#......#.....#.#....#..", ".#......#.....#.#.......",
                          ".#####..######...####...", ".#......#............#..", ".#......#............#..",
                          ".#......#.......#....#..", ".#......#........####..."};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 24; ++x) EXPECT_EQ(f[(8 + y) * 320 + x], label[y][x] == '#' ? 255 : 0) << x << "," << y;
  // Everything outside the window and the overlay keeps the start-up clear.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      if (x >= 60 && x < 260) continue;
      if (y < 16 && x < 48) continue;
      ASSERT_EQ(f[y * 320 + x], 0) << x << "," << y;
    }
}

// Asked for, the 486's pace holds even a run nobody watches to the ladder of the
// closing text, and the counter shows the passes really made: near the ladder's
// figure, far below the display's rate or an unpaced run's, and not far below it
// on a busy machine. A second's count may catch one pass more, and on a loaded
// machine (the emulated leg runs many of these at once) a pass woken late is
// followed by one soon after, as the deadlines keep to their grid, so a window
// of a hundred ticks can hold a pass or two more than the rung.
TEST(PixtwirlPace, AtThe486PaceTheCounterReadsTheLaddersFigure) {
  struct Rung {
    const char* key;
    int fps;
  };
  for (const Rung& r : {Rung{"n", 22}, Rung{"a", 34}}) {
    SCOPED_TRACE(r.key);
    const std::string number = overlay_number(last_frame(std::string("space ") + r.key + " @2500ms esc",
                                                         std::string("pace-") + r.key, {{"TWIRL_PACE", "486"}}));
    ASSERT_FALSE(number.empty());
    EXPECT_LE(std::stoi(number), r.fps * 11 / 10 + 1);
    EXPECT_GE(std::stoi(number), r.fps * 2 / 3);
  }
}

}  // namespace
