// twirllab run as a user runs it: headless with a key script and a capture, its own
// engines compiled from files, and the report.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "frame/frame.h"
#include "image/load_test_image.h"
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
#ifdef TWIRL_PROGRAM_EMULATOR
  // A report draws every engine at 216 views several times over: minutes under emulation.
  const int code = child.finish(std::chrono::seconds(500));
#else
  const int code = child.finish(std::chrono::seconds(120));
#endif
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
  // Frames 3..11 (indices 2..10): the difference picture in its few colours, then the frame again
  // (white: the rings around lone pixels off)
  for (std::uint8_t b : panel(2)) ASSERT_TRUE((b >= lab_dim_first && b < lab_red_first + 8) || b == lab_white);
  // Paused in frame 4 (the turn after frame 3 is not made): frames 4, 5, 6 alike; '.' turns
  // once after frame 7; frames 8 and 9 alike and unlike 7; turning again from frame 10.
  EXPECT_EQ(panel(4), panel(5));
  EXPECT_EQ(panel(5), panel(6));
  EXPECT_NE(panel(6), panel(7));
  EXPECT_EQ(panel(7), panel(8));
  EXPECT_NE(panel(9), panel(10));
  fs::remove_all(dir);
}


// The report's rows by their columns' names.
struct Tsv {
  std::vector<std::string> head;
  std::vector<std::vector<std::string>> rows;
  std::string at(const std::vector<std::string>& row, const std::string& column) const {
    const auto it = std::find(head.begin(), head.end(), column);
    EXPECT_NE(it, head.end()) << column;
    return it == head.end() ? "" : row[static_cast<std::size_t>(it - head.begin())];
  }
  std::vector<std::vector<std::string>> of(const std::string& engine) const {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : rows)
      if (at(r, "engine") == engine) out.push_back(r);
    return out;
  }
};
Tsv tsv_of(const std::string& out) {
  Tsv t;
  const std::vector<std::string> lines = lines_of(out);
  if (lines.empty()) return t;
  t.head = fields(lines[0]);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    t.rows.push_back(fields(lines[k]));
    // The reader drops a last field that is empty.
    while (t.rows.back().size() < t.head.size()) t.rows.back().emplace_back();
    EXPECT_EQ(t.rows.back().size(), t.head.size()) << lines[k];
  }
  return t;
}

// Standard error of a headless live run without the panels' figures it ends with.
std::string not_figures(const std::string& err) {
  std::string out;
  for (const std::string& line : lines_of(err))
    if (line.rfind("twirllab: ", 0) != 0 || line.find(" \u00b5s a frame, ") == std::string::npos) out += line + "\n";
  return out;
}

// Runs of more than one blank as one, for the summary's columns.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

TEST(TwirllabEngine, TheExampleCompilesLoadsAndIsReportedAsTheAccuracyReportCountsIt) {
  const fs::path dir = fresh_folder("lab-report");
  const LabRun r = run_in(dir, {"--report", "--engine", example, "--tsv", "--rounds", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Tsv t = tsv_of(r.out);
  EXPECT_EQ(t.head, (std::vector<std::string>{"engine", "file", "form", "flags", "mapping", "scale", "angle_degrees",
                                              "pixels_off", "us_median", "us_spread", "rounds", "fault"}));
  const std::vector<LadderView> views = ladder_views();
  const auto mine = t.of("DoubleRotateScale");
  ASSERT_EQ(mine.size(), views.size());
  EXPECT_EQ(t.rows.size(), views.size() * (built_in_engines().size() + 1));
  EXPECT_TRUE(fs::exists(dir / "twirllab-DoubleRotateScale-worst.png"));
  for (std::size_t k = 0; k < views.size(); ++k) {
    // The exact mapping truncated per pixel in double precision: no pixel off anywhere.
    EXPECT_EQ(t.at(mine[k], "pixels_off"), "0") << k;
    EXPECT_EQ(t.at(mine[k], "file"), example);
    EXPECT_EQ(t.at(mine[k], "flags"), "-O2");
    EXPECT_EQ(t.at(mine[k], "mapping"), "truncate");
    EXPECT_EQ(t.at(mine[k], "rounds"), "3");
    EXPECT_GT(std::stod(t.at(mine[k], "us_median")), 0);
    // The view redrawn from its words is the view to the last bit.
    EXPECT_EQ(std::stof(t.at(mine[k], "scale")), views[k].scale);
    EXPECT_EQ(static_cast<float>(std::stod(t.at(mine[k], "angle_degrees")) * 3.14159265358979323846 / 180.0),
              views[k].angle)
        << t.at(mine[k], "angle_degrees");
  }
  // The live lab started at a view of the report's, as its rows name it, counts what
  // the report counted there, and says so headless as it ends.
  const LabRun live =
      run_in(dir, {"--engine", example, "--view", "1.05,0.70473806", TESTCARD_BMP}, {{"TWIRL_KEYS", "@3 esc"}});
  ASSERT_EQ(live.code, 0) << live.err;
  for (const auto& row : t.rows)
    if (t.at(row, "scale") == "1.05" && t.at(row, "angle_degrees") == "0.70473806") {
      const std::size_t at = live.err.find(" " + t.at(row, "engine") + ": ");
      ASSERT_NE(at, std::string::npos) << live.err;
      const std::string line = live.err.substr(at, live.err.find('\n', at) - at);
      EXPECT_NE(line.find(", " + t.at(row, "pixels_off") + " px off at scale 1.05, angle 0.70473806\u00b0"),
                std::string::npos)
          << line;
    }
  // A built-in engine's figures are the accuracy report's.
  const auto fast = t.of("FastRotateScale");
  ASSERT_EQ(fast.size(), views.size());
  const LabBuffers buffers;
  for (std::size_t k = 0; k < views.size(); k += 11)
    EXPECT_EQ(t.at(fast[k], "pixels_off"),
              std::to_string(differing(texel_map(engine_window(FastRotateScale, views[k].scale, views[k].angle)),
                                       exact_texels(views[k].scale, views[k].angle))));
  fs::remove_all(dir);
}

// Engines that do what they must not, each with what the lab says of it. Every one draws
// in a process of its own; the built-in engines' figures never change for them.
struct FaultCase {
  const char* file;
  const char* said;  // in the report's summary and on standard error
  bool live;         // met by the live lab's key script too
};
const FaultCase fault_cases[] = {
    {"hangs.cpp", "HangingRotateScale FAULTY: hung: no frame within 1.0 s at scale 4, angle 0.70473806\u00b0", true},
    {"crashes.cpp", "CrashingRotateScale FAULTY: crashed with signal 11 (Segmentation fault) at scale 4,", true},
    {"past_the_ends.cpp", "PastTheEndsRotateScale FAULTY: wrote past the end of the frame (composite[64000])", true},
    {"outside_window.cpp", "OutsideRotateScale FAULTY: wrote outside its window (composite[1659], row 5, column 59)",
     true},
    {"changes_picture.cpp", "PictureRotateScale FAULTY: wrote into the picture (texture[0])", true},
    {"changes_rows.cpp", "RowsRotateScale FAULTY: wrote into the row table (y320[0])", true},
    {"rounding_mode.cpp", "UpwardRotateScale FAULTY: changed the floating-point environment (rounding upward)", true},
    {"exits_late.cpp", "ExitingRotateScale FAULTY: called exit() at", false},
    {"crashes_late.cpp", "LateRotateScale FAULTY: crashed with signal 11 (Segmentation fault) at", false},
    {"crashes_loading.cpp", "crashes_loading.cpp FAULTY: crashed with signal 11 (Segmentation fault) while loading",
     true},
};

TEST(TwirllabEngine, EachFaultIsNamedWithItsViewAndTheReportStaysWhole) {
  const fs::path dir = fresh_folder("lab-faults");
  fs::create_directories(dir / "tmp");
  std::vector<std::string> args = {"--report", "--tsv", "--rounds", "1"};
  for (const FaultCase& c : fault_cases) args.insert(args.end(), {"--engine", engines_dir + c.file});
  // Correct and slow past scale 3, and one that leaves a sleeping child holding its
  // descriptors: neither is faulty, and the report does not wait for the child.
  args.insert(args.end(), {"--engine", engines_dir + "slow.cpp", "--engine", engines_dir + "forks.cpp"});
  // And one that draws from a picture of its own: counted on the lab's pictures, and said.
  args.insert(args.end(), {"--engine", engines_dir + "keeps_picture.cpp"});
  const LabRun r = run_in(dir, args, {{"TMPDIR", (dir / "tmp").string()}});
  EXPECT_EQ(r.code, 3) << r.err;
  const std::string said = squeezed(r.err);
  for (const FaultCase& c : fault_cases) EXPECT_NE(said.find(c.said), std::string::npos) << c.file << "\n" << said;
  EXPECT_EQ(said.find("SlowRotateScale FAULTY"), std::string::npos) << said;
  EXPECT_EQ(said.find("ForkingRotateScale FAULTY"), std::string::npos) << said;
  EXPECT_NE(said.find("CachingRotateScale NOTE: at 216 views its frame is not the picture at the texels"),
            std::string::npos)
      << said;
  // The one note: every other engine draws its frame from the picture it is given.
  EXPECT_EQ(said.find(" NOTE:"), said.find("CachingRotateScale NOTE:") + std::string("CachingRotateScale").size());
  EXPECT_EQ(said.find(" NOTE:", said.find(" NOTE:") + 1), std::string::npos) << said;

  // Every view of every built-in engine, with the counts a report of them alone gives.
  const Tsv t = tsv_of(r.out);
  const LabRun alone = run_in(dir, {"--report", "--tsv", "--rounds", "1"});
  ASSERT_EQ(alone.code, 0) << alone.err;
  const Tsv a = tsv_of(alone.out);
  const std::size_t views = ladder_views().size();
  for (const LabEngine& e : built_in_engines()) {
    const auto rows = t.of(e.name), before = a.of(e.name);
    ASSERT_EQ(rows.size(), views) << e.name;
    ASSERT_EQ(before.size(), views) << e.name;
    for (std::size_t k = 0; k < views; ++k) {
      ASSERT_EQ(t.at(rows[k], "pixels_off"), a.at(before[k], "pixels_off")) << e.name << ", view " << k;
      ASSERT_EQ(t.at(rows[k], "fault"), "") << e.name;
    }
  }
  // The slow engine: every row, with its time.
  const auto slow = t.of("SlowRotateScale");
  ASSERT_EQ(slow.size(), views);
  for (const auto& row : slow) {
    ASSERT_EQ(t.at(row, "fault"), "");
    ASSERT_EQ(t.at(row, "pixels_off"), "0");
    if (std::stof(t.at(row, "scale")) > 3) { EXPECT_GE(std::stod(t.at(row, "us_median")), 60000); }
  }
  EXPECT_EQ(t.of("ForkingRotateScale").size(), views);
  // The private folder is gone.
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  fs::remove_all(dir);
}

TEST(TwirllabLive, EachFaultIsNamedWithItsViewAndTheLabGoesOn) {
  const fs::path dir = fresh_folder("lab-live-faults");
  fs::create_directories(dir / "tmp");
  std::vector<std::string> args;
  for (const FaultCase& c : fault_cases)
    if (c.live) args.insert(args.end(), {"--engine", engines_dir + c.file});
  args.push_back(TESTCARD_BMP);
  // Five coarse zooms in from the start-up view reach scale 3.55, where the hang and the
  // crash wait; the lab goes on drawing the others, and ends at Esc.
  const LabRun r = run_in(dir, args,
                          {{"TWIRL_KEYS", "@2 ] ] ] ] ] @12 [ @16 esc"},
                           {"TWIRL_CAPTURE", (dir / "cap").string()},
                           {"TMPDIR", (dir / "tmp").string()}});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string said = squeezed(r.err);
  for (const FaultCase& c : fault_cases) {
    if (!c.live) continue;
    // The live lab's views are not the report's.
    std::string words = c.said;
    words.erase(words.find(" FAULTY:"), 8);
    words = words.substr(0, words.find(" at scale"));
    EXPECT_NE(said.find("twirllab: " + words), std::string::npos) << c.file << "\n" << said;
  }
  EXPECT_NE(said.find("HangingRotateScale hung: no frame within 1.0 s at scale 3.55, angle -7.734376\u00b0"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("CrashingRotateScale crashed with signal 11 (Segmentation fault) at scale 3.55, angle -7.734376"),
            std::string::npos)
      << said;
  // Every frame was drawn, the last ones after the faults.
  EXPECT_GE(captured_frames(dir / "cap").size(), 16u);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  fs::remove_all(dir);
}

TEST(TwirllabEngine, EnginesOfOneNameAreToldApartAndNoneTakesABuiltInName) {
  const fs::path dir = fresh_folder("lab-names");
  const LabRun r = run_in(dir, {"--report", "--tsv", "--rounds", "1", "--engine", engines_dir + "one/same.cpp",
                                "--engine", engines_dir + "two/same.cpp", "--engine", engines_dir + "forged_name.cpp"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Tsv t = tsv_of(r.out);
  const std::size_t views = ladder_views().size();
  const auto one = t.of("SameRotateScale (one/same.cpp)"), two = t.of("SameRotateScale (two/same.cpp)");
  ASSERT_EQ(one.size(), views);
  ASSERT_EQ(two.size(), views);
  // The one draws black, the other white: each pictured from its own draws.
  const auto png_one = read_file(dir / "twirllab-SameRotateScale__one_same_cpp_-worst.png");
  const auto png_two = read_file(dir / "twirllab-SameRotateScale__two_same_cpp_-worst.png");
  EXPECT_FALSE(png_one.empty());
  EXPECT_FALSE(png_two.empty());
  EXPECT_NE(png_one, png_two);
  // A tab and a line break in a name never make a row, nor does an escape reach the terminal.
  EXPECT_EQ(t.of("Forged\\x09Rotate\\x0aScale\\x1b]2;gotcha\\x07").size(), views);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);

  const LabRun taken = run_in(dir, {"--report", "--engine", engines_dir + "built_in_name.cpp"});
  EXPECT_EQ(taken.code, 1);
  EXPECT_NE(taken.err.find("FastRotateScale is the name of a built-in engine"), std::string::npos) << taken.err;
  fs::remove_all(dir);
}

TEST(TwirllabEngine, FlagsComeFromTheOptionTheEnvironmentAndTheCompilersWords) {
#if defined(__x86_64__)
  const fs::path dir = fresh_folder("lab-flags");
  const std::string avx2 = engines_dir + "avx2.cpp";
  const LabRun plain = run_in(dir, {"--report", "--engine", avx2});
  EXPECT_EQ(plain.code, 1);
  EXPECT_NE(plain.err.find("did not compile"), std::string::npos) << plain.err;
  struct Way {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* flags;
  };
  const Way ways[] = {
      {{"--cxxflags", "-mavx2 -DWIDE"}, {}, "-O2 -mavx2 -DWIDE"},
      {{}, {{"CXXFLAGS", "-mavx2"}}, "-O2 -mavx2"},
      {{"--cxxflags", "-DWIDE"}, {{"CXXFLAGS", "-mavx2"}}, "-O2 -mavx2 -DWIDE"},
      {{}, {{"CXX", std::string(TWIRL_TEST_CXX) + " -mavx2"}}, "-O2"},
  };
  for (const Way& w : ways) {
    std::vector<std::string> args = {"--report", "--tsv", "--rounds", "1", "--engine", avx2};
    args.insert(args.end(), w.args.begin(), w.args.end());
    const LabRun r = run_in(dir, args, w.env);
    ASSERT_EQ(r.code, 0) << r.err;
    const Tsv t = tsv_of(r.out);
    ASSERT_EQ(t.of("WideRotateScale").size(), ladder_views().size());
    EXPECT_EQ(t.at(t.of("WideRotateScale")[0], "flags"), w.flags);
  }
  // A file whose name starts with a dash is a file, for the compiler as for the lab.
  fs::copy_file(example, dir / "-v.cpp");
  const LabRun dash = run_in(dir, {"--report", "--tsv", "--rounds", "1", "--engine", "-v.cpp"});
  EXPECT_EQ(dash.code, 0) << dash.err;
  EXPECT_EQ(tsv_of(dash.out).of("DoubleRotateScale").size(), ladder_views().size());
  fs::remove_all(dir);
#endif
}

TEST(TwirllabEngine, AgainstMappingBaselineChartAndMachineCode) {
  const fs::path dir = fresh_folder("lab-options");
  // The example against itself rounded: the rounded mapping is another mapping; against
  // FastRotateScale, its pixels off that engine's.
  const LabRun r = run_in(dir, {"--report", "--tsv", "--rounds", "1", "--engine", example, "--mapping", "round",
                                "--against", "DoubleRotateScale"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Tsv t = tsv_of(r.out);
  const auto mine = t.of("DoubleRotateScale");
  ASSERT_EQ(mine.size(), ladder_views().size());
  long long off = 0;
  for (const auto& row : mine) {
    EXPECT_EQ(t.at(row, "mapping"), "round");
    EXPECT_EQ(t.at(row, "pixels_off_against"), "0");
    off += std::stoll(t.at(row, "pixels_off"));
  }
  EXPECT_GT(off, 1000000);
  for (const auto& row : t.of("PipelinedFloatingRotateScale")) EXPECT_EQ(t.at(row, "mapping"), "round");
  for (const auto& row : t.of("FastRotateScale")) EXPECT_EQ(t.at(row, "mapping"), "truncate");
  { std::ofstream(dir / "old.tsv") << r.out; }

  // The same again against the first run: a ratio on every row, a line for each engine.
  // The chart too, where the charts' library is at hand.
  const bool charts = std::system(
                          "/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || "
                          "python3 -c 'import matplotlib' 2>/dev/null") == 0;
  std::vector<std::string> args = {"--report", "--tsv",     "--rounds", "1",          "--engine",
                                   example,    "--mapping", "round",    "--baseline", "old.tsv"};
  if (charts) args.insert(args.end(), {"--chart", "lab.svg"});
  const LabRun again = run_in(dir, args);
  ASSERT_EQ(again.code, 0) << again.err;
  const Tsv b = tsv_of(again.out);
  for (const auto& row : b.rows) EXPECT_GT(std::stod(b.at(row, "us_ratio")), 0) << b.at(row, "engine");
  EXPECT_NE(again.err.find("against old.tsv"), std::string::npos) << again.err;
  EXPECT_NE(squeezed(again.err).find("\nDoubleRotateScale "), std::string::npos) << again.err;
  { std::ofstream(dir / "bad.tsv") << "engine\tscale\tangle\tpixels off\t\u00b5s\n"; }
  const LabRun bad = run_in(dir, {"--report", "--baseline", "bad.tsv"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("bad.tsv is not a twirllab --report --tsv"), std::string::npos) << bad.err;

  if (charts) {
    const std::vector<unsigned char> svg = read_file(dir / "lab.svg");
    EXPECT_NE(std::string(svg.begin(), svg.end()).find("<svg"), std::string::npos);
  }
#if defined(__x86_64__) && !defined(TWIRL_PROGRAM_EMULATOR)
  // The machine code of the function, its inner loop marked.
  const LabRun code = run_in(dir, {"--asm", "--engine", example});
  ASSERT_EQ(code.code, 0) << code.err;
  EXPECT_NE(code.out.find("<DoubleRotateScale(float, float)>:"), std::string::npos) << code.out;
  EXPECT_NE(code.out.find("<- the inner loop"), std::string::npos) << code.out;
#endif
  fs::remove_all(dir);
}

TEST(TwirllabProgram, BadInputIsRefusedAndAnUnwrittenReportIsNoSuccess) {
  const fs::path dir = fresh_folder("lab-input");
  for (const char* text : {"--help", "--version"}) {
    // Without a display, and nothing but the text.
    const LabRun r = run_in(dir, {text}, {{"DISPLAY", ":999"}, {"TWIRL_VIDEO", "sdl"}});
    EXPECT_EQ(r.code, 0) << text;
    EXPECT_EQ(r.err, "") << text;
    EXPECT_NE(r.out.find("twirllab"), std::string::npos) << text;
  }
  EXPECT_EQ(run_in(dir, {"--report", "--rounds", "0"}).code, 64);
  EXPECT_EQ(run_in(dir, {"--report", "--mapping", "nearest"}).code, 64);
  const LabRun missing = run_in(dir, {"--engine", "nosuch.cpp", TESTCARD_BMP});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("cannot read nosuch.cpp: No such file or directory"), std::string::npos) << missing.err;
  // A FIFO would block the open for ever: refused at once.
  ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0600), 0);
  const LabRun fifo = run_in(dir, {"p"});
  EXPECT_EQ(fifo.code, 1);
  EXPECT_NE(fifo.err.find("cannot read p: not a regular file"), std::string::npos) << fifo.err;
  const LabRun fifo_engine = run_in(dir, {"--report", "--engine", "p"});
  EXPECT_EQ(fifo_engine.code, 1);
#ifndef TWIRL_PROGRAM_EMULATOR
  if (fs::exists("/dev/full")) {
    // Its standard output on a full disk.
    std::vector<std::string> words = {"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh"};
    for (const std::string& w : program_words(lab_exe, {"--report", "--rounds", "1"})) words.push_back(w);
    Child full(words, {{"TWIRL_VIDEO", "none"}}, dir.string());
    EXPECT_EQ(full.finish(std::chrono::seconds(120)), 74) << full.err();
  }
#endif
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
  EXPECT_EQ(not_figures(alone.err), "");

  // Built by hand and named bare, as a file of the current folder.
  // The compiler runs here, never under the emulator.
  Child build({TWIRL_TEST_CXX, "-O2", "-fPIC", "-shared", "-I", std::string(TWIRL_SOURCE_DIR) + "/lab/include", "-o",
               (dir / "mine.so").string(), example},
              {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}});
  ASSERT_EQ(build.finish(std::chrono::seconds(120)), 0) << build.err();
  const LabRun built = run_in(dir, {"--engine", "mine.so", TESTCARD_BMP}, {{"TWIRL_KEYS", "@2 esc"}});
  EXPECT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(not_figures(built.err), "");
  fs::remove_all(dir);
}

// Esc read, the frame that follows still draws; an engine slower than the lab's look at the
// keyboard between waits must not find the script over and the keyboard empty (exit 75).
TEST(TwirllabLive, EscEndsTheRunWhileASlowEngineDrawsTheLastFrame) {
  const fs::path dir = fresh_folder("lab-slow-esc");
  const LabRun r =
      run_in(dir, {"--engine", engines_dir + "slow.cpp", "--view", "3.5,0", TESTCARD_BMP}, {{"TWIRL_KEYS", "@2 esc"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("SlowRotateScale"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("cannot come"), std::string::npos) << r.err;
  fs::remove_all(dir);
}

// A script that ends on a key, not Esc: the key's frame is drawn and kept, and the run
// then ends with 75 at the loop's next key test, however long an engine of the user's
// takes; the look at the keyboard while it draws never ends the run in mid-pass.
TEST(TwirllabLive, TheLastKeysFrameIsDrawnBeforeAnOverScriptEndsTheRun) {
  const fs::path dir = fresh_folder("lab-slow-last-key");
  std::size_t frames[2] = {};
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "with a slow engine of the user's" : "built-in engines only");
    std::vector<std::string> args = {"--view", "3.5,0", TESTCARD_BMP};
    if (own) args.insert(args.begin(), {"--engine", engines_dir + "slow.cpp"});
    fs::remove_all(dir / "cap");
    const LabRun r = run_in(dir, args, {{"TWIRL_KEYS", "@2 d"}, {"TWIRL_CAPTURE", (dir / "cap").string()}});
    EXPECT_EQ(r.code, 75) << r.err;
    EXPECT_NE(r.err.find("the key script (TWIRL_KEYS) is over"), std::string::npos) << r.err;
    frames[own] = captured_frames(dir / "cap").size();
  }
  // Two frames, then the frame of D's pass.
  EXPECT_EQ(frames[0], 3u);
  EXPECT_EQ(frames[1], frames[0]);
  fs::remove_all(dir);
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
