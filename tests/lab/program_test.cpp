// twirllab run as a user runs it: headless with a key script and a capture, its own
// engines compiled from files, and the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "frame/frame.h"
#include "lab/panels.h"
#include "lab/report.h"
#include "lab/user_engine.h"
#include "ladder/ladder_views.h"
#include "ladder/texel_map.h"
#include "system/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string lab_exe = TWIRLLAB_EXE;
const std::string engines_dir = std::string(TWIRL_SOURCE_DIR) + "/tests/lab/engines/";
const std::string example = std::string(TWIRL_SOURCE_DIR) + "/docs/example_engine.cpp";

struct LabRun {
  int code;
  std::string out, err;
};

// The engines are compiled by the compiler the tests were built with, for the machine
// the lab runs on (in a cross build, under its emulator).
const bool compiler_set = [] { return ::setenv("CXX", TWIRL_TEST_CXX, 1) == 0; }();

LabRun run_in(const fs::path& dir, const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
  env.emplace("TWIRL_VIDEO", "none");
  env.emplace("CXX", TWIRL_TEST_CXX);
  EXPECT_TRUE(compiler_set);
  Child child(program_words(lab_exe, args), env, dir.string());
  const int code = child.finish(std::chrono::seconds(120));
  return {code, child.out(), child.err()};
}

// A captured screen of any size: width x height pixels, top row first.
struct Screen {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};
Screen load_screen(const fs::path& p) {
  const std::vector<unsigned char> f = read_file(p);
  Screen s;
  if (f.size() < 1078) return s;
  auto u32 = [&](std::size_t at) { return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24; };
  s.width = static_cast<int>(u32(18));
  s.height = static_cast<int>(u32(22));
  const int stride = (s.width + 3) / 4 * 4;
  s.pixels.resize(static_cast<std::size_t>(s.width) * s.height);
  for (int row = 0; row < s.height; ++row)
    std::copy_n(f.begin() + 1078 + static_cast<long>(s.height - 1 - row) * stride, s.width,
                s.pixels.begin() + static_cast<long>(row) * s.width);
  return s;
}

std::vector<std::uint8_t> window_at(const Screen& s, int x, int y) {
  std::vector<std::uint8_t> out;
  for (int r = 0; r < window_rows; ++r) {
    const auto row = s.pixels.begin() + static_cast<long>(y + r) * s.width + x;
    out.insert(out.end(), row, row + window_columns);
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

TEST(TwirllabLive, EveryPanelIsPixtwirlsFrameThroughTheSameKeys) {
  // The same keys at the same frames: the start-up view turning, then Y, a coarse zoom
  // out, H, Z with the trilinear filter, an arrow, and the hyperlinear filter.
  const std::string keys = "@3 y @5 ] @7 h @9 z @10 3 @12 left @14 4 @16 esc";
  const fs::path lab_dir = fresh_folder("lab-live");
  const LabRun lab =
      run_in(lab_dir, {TESTCARD_BMP}, {{"TWIRL_KEYS", keys}, {"TWIRL_CAPTURE", (lab_dir / "cap").string()}});
  ASSERT_EQ(lab.code, 0) << lab.err;
  const std::vector<fs::path> lab_frames = captured_frames(lab_dir / "cap");
  ASSERT_GE(lab_frames.size(), 16u);
  const Lab layout(built_in_engines());
  for (int e = 0; e < engine_count; ++e) {
    const fs::path dir = fresh_folder(std::string("pixtwirl-") + engine_table[e].key);
    // Any key starts it; the engine's key goes in before the first frame.
    const std::string start = std::string("space ") + static_cast<char>(engine_table[e].key + 32) + " ";
    const ProgramResult p = run_program(PIXTWIRL_EXE, {TESTCARD_BMP},
                                        {{"TWIRL_KEYS", start + keys}, {"TWIRL_CAPTURE", (dir / "cap").string()}});
    ASSERT_EQ(p.exit_code, 1) << p.err;
    const std::vector<fs::path> frames = captured_frames(dir / "cap");
    ASSERT_EQ(frames.size(), lab_frames.size()) << engine_table[e].name;
    // The first frame: the engine's key is read in the same pass, pixtwirl's engine N
    // draws it before; from the second on every frame is the engine's own.
    for (std::size_t k = 1; k < frames.size(); ++k) {
      const std::vector<unsigned char> full = frame_pixels(frames[k]);
      ASSERT_FALSE(full.empty());
      std::vector<std::uint8_t> shown;
      for (int r = 0; r < window_rows; ++r)
        shown.insert(shown.end(), full.begin() + r * screen_width + window_left,
                     full.begin() + r * screen_width + window_left + window_columns);
      const Screen s = load_screen(lab_frames[k]);
      ASSERT_EQ(s.width, layout.width());
      ASSERT_EQ(s.height, layout.height());
      ASSERT_EQ(window_at(s, layout.panel_x(e), layout.panel_y(e)), shown)
          << engine_table[e].name << ", frame " << k + 1;
    }
    fs::remove_all(dir);
  }
  fs::remove_all(lab_dir);
}

TEST(TwirllabLive, DifferencePictureAndPauseAndStep) {
  // D shows the differences; space stops the turning, '.' steps once, space turns on.
  const fs::path dir = fresh_folder("lab-keys");
  const LabRun r =
      run_in(dir, {TESTCARD_BMP},
             {{"TWIRL_KEYS", "@2 d @3 space @6 . @8 space @10 d @11 esc"}, {"TWIRL_CAPTURE", (dir / "cap").string()}});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<fs::path> frames = captured_frames(dir / "cap");
  ASSERT_GE(frames.size(), 11u);
  const Lab layout(built_in_engines());
  auto panel = [&](std::size_t k) { return window_at(load_screen(frames[k]), layout.panel_x(0), layout.panel_y(0)); };
  // Frames 3..11 (indices 2..10): the difference picture in its few colours, then the frame again.
  for (std::uint8_t b : panel(2)) ASSERT_TRUE(b >= lab_dim_first && b < lab_red_first + 8);
  // Paused in frame 4 (the turn after frame 3 is not made): frames 4, 5, 6 alike; '.' turns
  // once after frame 7; frames 8 and 9 alike and unlike 7; turning again from frame 10.
  EXPECT_EQ(panel(4), panel(5));
  EXPECT_EQ(panel(5), panel(6));
  EXPECT_NE(panel(6), panel(7));
  EXPECT_EQ(panel(7), panel(8));
  EXPECT_NE(panel(9), panel(10));
  fs::remove_all(dir);
}

TEST(TwirllabEngine, TheExampleCompilesLoadsAndIsReportedAsTheAccuracyReportCountsIt) {
  const fs::path dir = fresh_folder("lab-report");
  const LabRun r = run_in(dir, {"--report", "--engine", example, "--tsv"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.front(), "engine\tscale\tangle\tpixels off\t\u00b5s");
  std::vector<std::vector<std::string>> mine;
  std::size_t built_in_rows = 0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const std::vector<std::string> f = fields(rows[k]);
    ASSERT_EQ(f.size(), 5u) << rows[k];
    if (f[0] == "DoubleRotateScale") mine.push_back(f);
    else ++built_in_rows;
  }
  const std::vector<LadderView> views = ladder_views();
  ASSERT_EQ(mine.size(), views.size());
  EXPECT_EQ(built_in_rows, views.size() * built_in_engines().size());
  EXPECT_TRUE(fs::exists(dir / "twirllab-DoubleRotateScale-worst.png"));

  // The same file loaded here, counted as the accuracy report counts.
  UserEngine u;
  std::string error;
  ASSERT_TRUE(load_user_engine(example, u, error)) << error;
  EXPECT_EQ(u.name, "DoubleRotateScale");
  const LabBuffers buffers;
  for (std::size_t k = 0; k < views.size(); k += 7) {
    const int off = differing(texel_map(engine_window(u.draw, views[k].scale, views[k].angle)),
                              exact_texels(views[k].scale, views[k].angle));
    EXPECT_EQ(mine[k][3], std::to_string(off)) << "view " << k;
  }
  fs::remove_all(dir);
}

// docs/extending.md shows the example's function as the installed file holds it.
TEST(TwirllabEngine, TheGuideShowsTheExampleAsItsFileHoldsIt) {
  const auto text = [](const fs::path& p) {
    const std::vector<unsigned char> bytes = read_file(p);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string file = text(example);
  const std::string guide = text(fs::path(TWIRL_SOURCE_DIR) / "docs/extending.md");
  const std::string head = "void DoubleRotateScale(float scale, float angle) {";
  const std::size_t in_file = file.find(head), in_guide = guide.find("```cpp\n" + head);
  ASSERT_NE(in_file, std::string::npos);
  ASSERT_NE(in_guide, std::string::npos) << "docs/extending.md shows no DoubleRotateScale";
  const std::string function = file.substr(in_file, file.find("TWIRL_ENGINE(", in_file) - in_file);
  const std::size_t from = in_guide + 7;
  EXPECT_EQ(guide.substr(from, guide.find("```", from) - from), function);
}

TEST(TwirllabEngine, TheFunctionAloneWithItsLineIsAnEngineAndABuiltOneLoads) {
  const fs::path dir = fresh_folder("lab-function");
  // The worked example, its function alone: no include, one line after it.
  const std::vector<unsigned char> text = read_file(example);
  const std::string whole(text.begin(), text.end());
  const std::size_t at = whole.find("void DoubleRotateScale(float scale, float angle) {");
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = whole.find("TWIRL_ENGINE(", at);
  { std::ofstream(dir / "function.cpp") << whole.substr(at, end - at) << "TWIRL_ENGINE(DoubleRotateScale)\n"; }
  const LabRun alone =
      run_in(dir, {"--engine", (dir / "function.cpp").string(), TESTCARD_BMP}, {{"TWIRL_KEYS", "@2 esc"}});
  EXPECT_EQ(alone.code, 0) << alone.err;
  EXPECT_EQ(alone.err, "");

  // Built by hand and named bare, as a file of the current folder.
  // The compiler runs here, never under the emulator.
  Child build({TWIRL_TEST_CXX, "-O2", "-fPIC", "-shared", "-I", std::string(TWIRL_SOURCE_DIR) + "/lab/include", "-o",
               (dir / "mine.so").string(), example},
              {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}});
  ASSERT_EQ(build.finish(std::chrono::seconds(120)), 0) << build.err();
  const LabRun built = run_in(dir, {"--engine", "mine.so", TESTCARD_BMP}, {{"TWIRL_KEYS", "@2 esc"}});
  EXPECT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.err, "");
  fs::remove_all(dir);
}

TEST(TwirllabEngine, FaultyEnginesAreMarkedAndTheLabGoesOn) {
  const fs::path dir = fresh_folder("lab-faulty");
  // Live: all three drawn beside the others; the crashing one tried first and never drawn.
  const LabRun live =
      run_in(dir,
             {"--engine", engines_dir + "outside_window.cpp", "--engine", engines_dir + "changes_picture.cpp",
              "--engine", engines_dir + "crashes.cpp", TESTCARD_BMP},
             {{"TWIRL_KEYS", "@4 esc"}});
  EXPECT_EQ(live.code, 0) << live.err;
  EXPECT_NE(live.err.find("CrashingRotateScale"), std::string::npos) << live.err;
  EXPECT_NE(live.err.find("crashed with signal 11"), std::string::npos) << live.err;

  const LabRun report = run_in(dir, {"--report", "--engine", engines_dir + "outside_window.cpp", "--engine",
                                     engines_dir + "crashes.cpp", "--engine", engines_dir + "changes_picture.cpp"});
  EXPECT_EQ(report.code, 3) << report.err;
  EXPECT_NE(report.out.find("OutsideRotateScale             FAULTY: wrote outside its window"), std::string::npos)
      << report.out;
  EXPECT_NE(report.out.find("PictureRotateScale             FAULTY: changed the picture"), std::string::npos)
      << report.out;
  EXPECT_NE(report.out.find("CrashingRotateScale            FAULTY: crashed with signal 11"), std::string::npos)
      << report.out;
  // The built-in engines are all there, every view of them.
  for (const LabEngine& e : built_in_engines()) EXPECT_NE(report.out.find(e.name + "  "), std::string::npos) << e.name;
  fs::remove_all(dir);
}

TEST(TwirllabEngine, AFaultyDrawIsUndoneInTheLiveLab) {
  UserEngine u;
  std::string error;
  ASSERT_TRUE(load_user_engine(engines_dir + "outside_window.cpp", u, error)) << error;
  LabBuffers buffers;
  std::fill(buffers.picture.begin(), buffers.picture.end(), 9);
  std::fill(buffers.frame.begin(), buffers.frame.end(), 5);
  const std::vector<std::uint8_t>& frame = buffers.frame;
  Lab lab({lab_engine_of(u)});
  std::vector<std::uint8_t> screen(static_cast<std::size_t>(lab.width()) * lab.height());
  lab.frame(LabView{}, screen.data(), 255, 0);
  EXPECT_EQ(lab.panel(0).fault, "wrote outside its window");
  for (int y = 0; y < screen_height; ++y)
    for (int x : {0, 59, 260, 319}) ASSERT_EQ(frame[y * screen_width + x], 5) << x << ", " << y;
}

TEST(TwirllabEngine, CompileErrorsAndBadFilesEndWithOne) {
  const fs::path dir = fresh_folder("lab-errors");
  const LabRun broken = run_in(dir, {"--engine", engines_dir + "does_not_compile.cpp", TESTCARD_BMP});
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.err.find("does_not_compile.cpp"), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("error"), std::string::npos) << broken.err;
  const LabRun unnamed = run_in(dir, {"--engine", engines_dir + "no_name.cpp", TESTCARD_BMP});
  EXPECT_EQ(unnamed.code, 1);
  EXPECT_NE(unnamed.err.find("TWIRL_ENGINE"), std::string::npos) << unnamed.err;
  const LabRun missing = run_in(dir, {"--engine", (dir / "none.so").string(), TESTCARD_BMP});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
  const LabRun no_compiler = run_in(dir, {"--engine", example, TESTCARD_BMP}, {{"CXX", "/nonexistent/c++"}});
  EXPECT_EQ(no_compiler.code, 1);
  EXPECT_NE(no_compiler.err.find("cannot run /nonexistent/c++"), std::string::npos) << no_compiler.err;
  fs::remove_all(dir);
}

// A clip holds mode 13h's frames only: the lab's larger screen is refused as a bad
// setting when it opens, before its first frame, and no file is left.
TEST(TwirllabLive, AClipOfTheLargerScreenIsABadSetting) {
  const fs::path dir = fresh_folder("lab-clip");
  const LabRun r = run_in(dir, {TESTCARD_BMP}, {{"TWIRL_KEYS", "@3 esc"}, {"TWIRL_CAPTURE", "spin.gif"}});
  EXPECT_EQ(r.code, 64) << r.err;
  // A build without clips refuses the name itself, as early.
  EXPECT_TRUE(r.err.find("TWIRL_CAPTURE: a clip holds 320x200 frames") != std::string::npos ||
              r.err.find("this build writes no clips") != std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("capture lost"), std::string::npos) << r.err;
  EXPECT_EQ(names_in(dir), std::vector<std::string>{});
  fs::remove_all(dir);
}

}  // namespace
