// TWIRL_CAPTURE as a user meets it: a folder of frames or one clip, never a file
// overwritten or passed off as whole, and a capture that is lost ending the run.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef TWIRL_WITH_CLIPS
#include "clip_reader.h"
#endif
#include "run_program.h"

namespace {

// Past the prompt, then no key till the run is ended from outside: a script with
// nothing left, and no terminal, would end the run of itself.
const char* const until_ended = "space @4000000000";

namespace fs = std::filesystem;

const std::string exe = PIXTWIRL_EXE;
const std::string card = TESTCARD_BMP;
// One full turn at the start-up step of pi/128 a frame.
const std::string one_turn = "space @256 esc";

std::size_t lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// A disk that fills after so many bytes a file: the program's writes past it fail
// with EFBIG rather than ending it by SIGXFSZ, as a full disk's fail with ENOSPC.
ProgramResult run_with_file_limit(rlim_t bytes, const std::map<std::string, std::string>& env) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  const rlimit small{bytes, old.rlim_max};
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  ProgramResult r = run_program(exe, {card}, env, 60);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  return r;
}

TEST(Capture, AFolderThatHoldsFramesIsRefusedBeforeAnything) {
  const auto outside = fresh_folder("capture-outside");
  std::ofstream(outside / "target") << "theirs";
  struct Case {
    const char* what;
    void (*make)(const fs::path& dir, const fs::path& outside);
  } cases[] = {
      {"a frame of an earlier run",
       [](const fs::path& d, const fs::path&) { std::ofstream(d / "frame-000001.bmp") << "older"; }},
      {"a link to a file elsewhere",
       [](const fs::path& d, const fs::path& o) { fs::create_symlink(o / "target", d / "frame-000002.bmp"); }},
      {"a dangling link",
       [](const fs::path& d, const fs::path& o) { fs::create_symlink(o / "made", d / "frame-000002.bmp"); }},
  };
  for (const Case& c : cases) {
    const auto dir = fresh_folder("capture-taken");
    c.make(dir, outside);
    const auto before = names_in(dir);
    const ProgramResult r = run_program(exe, {card}, {{"TWIRL_KEYS", one_turn}, {"TWIRL_CAPTURE", dir}}, 20);
    EXPECT_EQ(r.exit_code, 64) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(lines(r.err), 1u) << c.what << r.err;
    EXPECT_NE(r.err.find("already holds frames"), std::string::npos) << r.err;
    EXPECT_EQ(names_in(dir), before) << c.what;
    fs::remove_all(dir);
  }
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"target"});
  EXPECT_EQ(read_file(outside / "target").size(), 6u);
  fs::remove_all(outside);
}

// A run that writes no frame (the picture is missing) leaves no empty folder it
// made; a folder that was there before stays.
TEST(Capture, ARunWithoutFramesLeavesNoFolderItMade) {
  const auto dir = fresh_folder("no-frames");
  for (const bool was_there : {false, true}) {
    SCOPED_TRACE(was_there ? "folder given" : "folder made");
    const auto frames = dir / "frames";
    if (was_there) std::filesystem::create_directory(frames);
    const ProgramResult r = run_program(exe, {(dir / "nosuch.bmp").string()},
                                        {{"TWIRL_KEYS", "space"}, {"TWIRL_CAPTURE", frames.string()}}, 20);
    EXPECT_EQ(r.exit_code, 66);
    EXPECT_EQ(std::filesystem::exists(frames), was_there);
  }
}

TEST(Capture, AClipThatCannotStartIsABadSetting) {
  const auto dir = fresh_folder("clip-bad");
  std::ofstream(dir / "older.gif") << "older";
  fs::create_symlink(dir / "nowhere", dir / "dangling.mp4");
  const std::map<std::string, std::string> bad[] = {
      {{"TWIRL_CAPTURE", (dir / "older.gif").string()}},
      {{"TWIRL_CAPTURE", (dir / "dangling.mp4").string()}},
      {{"TWIRL_CAPTURE", (dir / "no-such-folder" / "spin.webm").string()}},
      {{"TWIRL_CAPTURE", (dir / "spin.gif").string()}, {"TWIRL_CAPTURE_FPS", "0"}},
      {{"TWIRL_CAPTURE", (dir / "spin.gif").string()}, {"TWIRL_CAPTURE_FPS", "101"}},
      {{"TWIRL_CAPTURE", (dir / "spin.gif").string()}, {"TWIRL_CAPTURE_FPS", "35fps"}},
      {{"TWIRL_CAPTURE", (dir / "spin.gif").string()}, {"TWIRL_CAPTURE_SCALE", "0"}},
      {{"TWIRL_CAPTURE", (dir / "spin.mp4").string()}, {"TWIRL_CAPTURE_SCALE", "5"}},
      {{"TWIRL_CAPTURE", (dir / "frames").string()}, {"TWIRL_CAPTURE_SCALE", "2x"}},
      // A video of a kind not recorded, which would otherwise become a folder of frames.
      {{"TWIRL_CAPTURE", (dir / "spin.avi").string()}},
      {{"TWIRL_CAPTURE", (dir / "spin.MKV").string()}},
      // A name longer than the file system takes, told before the run, not at its end.
      {{"TWIRL_CAPTURE", (dir / (std::string(252, 'a') + ".gif")).string()}},
  };
  for (auto env : bad) {
    env["TWIRL_KEYS"] = one_turn;
    const ProgramResult r = run_program(exe, {card}, env, 20);
    EXPECT_EQ(r.exit_code, 64) << env["TWIRL_CAPTURE"];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(r.err), 1u) << r.err;
#ifdef TWIRL_WITH_CLIPS
    if (env["TWIRL_CAPTURE"].find("spin.avi") != std::string::npos) {
      EXPECT_NE(r.err.find("name a .mp4 (H.264), .webm (VP9) or .gif clip, or a folder"), std::string::npos) << r.err;
    }
#endif
  }
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dangling.mp4", "older.gif"}));
  EXPECT_EQ(read_file(dir / "older.gif").size(), 5u);
  fs::remove_all(dir);
}

// No frame fits: the run stops at the first with one line and 74 (not a line a
// frame), and leaves no frame cut short and no temporary.
TEST(Capture, AFullDiskEndsTheRunOnceWith74AndLeavesNoPartFrame) {
  const auto dir = fresh_folder("capture-full");
  const ProgramResult r = run_with_file_limit(8192, {{"TWIRL_KEYS", one_turn}, {"TWIRL_CAPTURE", dir}});
  EXPECT_EQ(r.exit_code, 74) << r.err;
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("capture lost: cannot write ", 0), 0u) << r.err;
  EXPECT_TRUE(names_in(dir).empty()) << names_in(dir)[0];
  EXPECT_EQ(r.out.find("Psst."), std::string::npos) << "the run went on";
  fs::remove_all(dir);
  // A folder that takes no file though it looks writable, as /proc does to the superuser.
  if (::geteuid() == 0) {
    const ProgramResult p =
        run_program(exe, {card}, {{"TWIRL_KEYS", "space @2000 esc"}, {"TWIRL_CAPTURE", "/proc"}}, 20);
    EXPECT_EQ(p.exit_code, 74) << p.err;
    EXPECT_EQ(lines(p.err), 1u) << p.err;
  }
}

#ifdef TWIRL_WITH_CLIPS
// A captured frame as the eye sees it: each pixel's colour from the file's palette.
std::vector<std::uint8_t> frame_rgb(const fs::path& bmp) {
  const auto file = read_file(bmp);
  const auto pixels = frame_pixels(bmp);
  std::vector<std::uint8_t> rgb(pixels.size() * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    for (int k = 0; k < 3; ++k) rgb[3 * i + k] = file[54 + 4 * pixels[i] + (2 - k)];
  return rgb;
}

// The window's look, as a clip shows each frame: the picture 20 rows down a frame of
// 320x240, each pixel a block of scale by scale.
constexpr int band = 20;

struct Difference {
  int largest = 0;
  double squares = 0;  // the sum of the squared differences
  long count = 0;
  // Peak signal to noise in dB: 40 or more looks lossless.
  double psnr() const { return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * count / squares); }
};

// A clip's frame against the captured frame: every pixel of each block, and the black
// bands above and below. Not the picture's top rows: there the frame-rate counter
// shows how fast this run was, which no two runs share; from_row leaves room for a
// codec's blocks around it.
Difference compare(const std::vector<std::uint8_t>& clip, int scale, const std::vector<std::uint8_t>& frame,
                   int from_row) {
  Difference d;
  const int w = 320 * scale, h = 240 * scale;
  if (clip.size() != static_cast<std::size_t>(w) * h * 3) {
    d.largest = 1000;
    return d;
  }
  for (int row = 0; row < h; ++row) {
    const int y = row / scale - band;
    if (y >= 0 && y < from_row) continue;
    for (int col = 0; col < w; ++col)
      for (int k = 0; k < 3; ++k) {
        const int want = y < 0 || y >= 200 ? 0 : frame[(static_cast<std::size_t>(y) * 320 + col / scale) * 3 + k];
        const int e = std::abs(int{clip[(static_cast<std::size_t>(row) * w + col) * 3 + k]} - want);
        d.largest = std::max(d.largest, e);
        d.squares += e * e;
        ++d.count;
      }
  }
  return d;
}

TEST(Capture, AClipThatCannotBeFinishedLeavesNoFile) {
  for (const char* name : {"spin.mp4", "spin.webm", "spin.gif"}) {
    const auto dir = fresh_folder("clip-full");
    const ProgramResult r = run_with_file_limit(50000, {{"TWIRL_KEYS", one_turn}, {"TWIRL_CAPTURE", dir / name}});
    EXPECT_EQ(r.exit_code, 74) << name << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("capture lost: ", 0), 0u) << r.err;
    EXPECT_TRUE(names_in(dir).empty()) << name << names_in(dir).size();
    fs::remove_all(dir);
  }
}

// One turn to a folder and to each kind of clip: the clip holds every frame the
// folder does, in order, at the rate asked for, as the window opens on it (640x480,
// each pixel a block of two by two). A GIF keeps the frames' own 256 colours, so it
// shows them exactly; the video kinds are compressed, and each pixel stays within a
// few levels of grey of the frame.
TEST(Capture, OneTurnClipsPlayEveryCapturedFrame) {
  const auto dir = fresh_folder("clip-turn");
  const auto frames_dir = dir / "frames";
  ProgramResult r = run_program(exe, {card}, {{"TWIRL_KEYS", one_turn}, {"TWIRL_CAPTURE", frames_dir}}, 60);
  ASSERT_EQ(r.exit_code, 1) << r.err;
  const auto frames = captured_frames(frames_dir);
  ASSERT_GE(frames.size(), 256u);
  struct Case {
    const char* name;
    const char* codec;
    int from_row;  // below the counter, and the codec's blocks that hold it
    int largest;   // any one component of any one pixel, 0 for exactly
    double psnr;   // over the whole clip, in dB
  } cases[] = {
      {"spin.gif", "gif", 8, 0, 99},
      {"spin.mp4", "h264", 16, 255, 40},
      {"spin.webm", "vp9", 16, 255, 40},
  };
  for (const Case& c : cases) {
    const auto clip_path = dir / c.name;
    r = run_program(exe, {card}, {{"TWIRL_KEYS", one_turn}, {"TWIRL_CAPTURE", clip_path}}, 120);
    ASSERT_EQ(r.exit_code, 1) << c.name << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    const DecodedClip clip = decode_clip(clip_path);
    ASSERT_EQ(clip.error, "") << c.name;
    EXPECT_EQ(clip.codec, c.codec);
    EXPECT_EQ(clip.width, 640);
    EXPECT_EQ(clip.height, 480);
    EXPECT_NEAR(clip.fps, 35.0, 0.01) << c.name;
    ASSERT_EQ(clip.frames.size(), frames.size()) << c.name;
    Difference all;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const Difference d = compare(clip.frames[i], 2, frame_rgb(frames[i]), c.from_row);
      all.largest = std::max(all.largest, d.largest);
      all.squares += d.squares;
      all.count += d.count;
    }
    EXPECT_LE(all.largest, c.largest) << c.name;
    EXPECT_GE(all.psnr(), c.psnr) << c.name;
    std::printf("%s: %zu frames, largest difference %d, %.1f dB\n", c.name, clip.frames.size(), all.largest,
                all.psnr());
  }
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"frames", "spin.gif", "spin.mp4", "spin.webm"}));
  fs::remove_all(dir);
}

// Every Nth frame and the last make a clip that turns N times as fast; the clip's
// blocks are as large as asked, and a folder's frames stay the picture's own 320x200.
TEST(Capture, EveryNthFrameMakesATimeLapse) {
  const auto dir = fresh_folder("clip-every");
  const std::map<std::string, std::string> every{
      {"TWIRL_KEYS", one_turn}, {"TWIRL_CAPTURE_EVERY", "64"}, {"TWIRL_CAPTURE_FPS", "10"}};
  auto env = every;
  env["TWIRL_CAPTURE"] = dir / "frames";
  env["TWIRL_CAPTURE_SCALE"] = "4";
  ASSERT_EQ(run_program(exe, {card}, env, 60).exit_code, 1);
  const auto frames = captured_frames(dir / "frames");
  ASSERT_EQ(frames.size(), 5u);  // 64, 128, 192, 256 and the last
  for (const auto& f : frames) EXPECT_EQ(fs::file_size(f), 65078u) << f;
  for (const int scale : {1, 3}) {
    SCOPED_TRACE(scale);
    const auto gif = dir / ("lapse-" + std::to_string(scale) + ".gif");
    env["TWIRL_CAPTURE"] = gif;
    env["TWIRL_CAPTURE_SCALE"] = std::to_string(scale);
    ASSERT_EQ(run_program(exe, {card}, env, 60).exit_code, 1);
    const DecodedClip clip = decode_clip(gif);
    EXPECT_EQ(clip.width, 320 * scale);
    EXPECT_EQ(clip.height, 240 * scale);
    EXPECT_NEAR(clip.fps, 10.0, 0.01);
    ASSERT_EQ(clip.frames.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
      EXPECT_EQ(compare(clip.frames[i], scale, frame_rgb(frames[i]), 8).largest, 0) << frames[i];
  }
  fs::remove_all(dir);
}

#else
TEST(Capture, AClipAskedOfABuildWithoutClipsIsABadSetting) {
  const auto dir = fresh_folder("clip-none");
  const ProgramResult r = run_program(exe, {card}, {{"TWIRL_KEYS", one_turn}, {"TWIRL_CAPTURE", dir / "spin.gif"}}, 20);
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("this build writes no clips"), std::string::npos) << r.err;
  // A video of a kind never recorded is refused the same way, not made a folder.
  const ProgramResult avi =
      run_program(exe, {card}, {{"TWIRL_KEYS", one_turn}, {"TWIRL_CAPTURE", dir / "spin.avi"}}, 20);
  EXPECT_EQ(avi.exit_code, 64);
  EXPECT_NE(avi.err.find("this build records no clips"), std::string::npos) << avi.err;
  EXPECT_TRUE(names_in(dir).empty());
  fs::remove_all(dir);
}
#endif

// Waits until the process has had ms of processor time: headless, the loop runs
// flat out, so by then it is well past its first frame however loaded the machine.
bool busy_for(pid_t pid, long ms) {
  const long ticks_per_s = sysconf(_SC_CLK_TCK);
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < until;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the name, which ends in the last ')': utime is the 12th, stime the 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long used = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
      if (i >= 12) used += std::atol(field.c_str());
    if (used * 1000 / ticks_per_s >= ms) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// SIGTERM and SIGHUP end the run as Escape would, at the loop's next key test:
// the last frame is kept, whole, in a folder or a clip, and the process still
// dies by the signal. Only the last frame is asked for, so the run must write it.
TEST(Capture, TerminationSignalsKeepTheLastFrame) {
  std::vector<std::string> programs{exe};
#ifdef TWIRLITE_EXE
  programs.push_back(TWIRLITE_EXE);
#endif
  for (const std::string& program : programs) {
    for (const int sig : {SIGTERM, SIGHUP}) {
#ifdef TWIRL_WITH_CLIPS
      for (const char* target : {"frames", "kept.gif"}) {
#else
      for (const char* target : {"frames"}) {
#endif
        SCOPED_TRACE(program + " " + strsignal(sig) + " " + target);
        const auto dir = fresh_folder("signal-kept");
        Child child(program_words(program, {card}), {{"TWIRL_VIDEO", "none"},
                                                     {"TWIRL_KEYS", until_ended},
                                                     {"TWIRL_CAPTURE", (dir / target).string()},
                                                     {"TWIRL_CAPTURE_EVERY", "100000000"}});
        // Start-up alone takes most of a tenth of a second under the sanitizers
        // (their shadow memory), more on a loaded machine: well past it, the loop runs.
        ASSERT_TRUE(busy_for(child.pid(), 400)) << "the run never got going";
        ASSERT_EQ(kill(child.pid(), sig), 0);
        child.finish(std::chrono::seconds(20));
        EXPECT_EQ(child.term_signal(), sig) << child.err();
        EXPECT_EQ(child.err(), "");
        if (std::string(target) == "frames") {
          const auto kept = captured_frames(dir / target);
          ASSERT_EQ(kept.size(), 1u);
          EXPECT_EQ(fs::file_size(kept[0]), 65078u);
          EXPECT_NE(kept[0].filename(), "frame-000001.bmp") << "the run was still at its first frame";
          EXPECT_EQ(names_in(dir / target).size(), 1u) << "a temporary file was left";
        } else {
#ifdef TWIRL_WITH_CLIPS
          const DecodedClip clip = decode_clip(dir / target);
          EXPECT_EQ(clip.error, "");
          EXPECT_EQ(clip.frames.size(), 1u);
          EXPECT_EQ(names_in(dir), std::vector<std::string>{target});
#endif
        }
        fs::remove_all(dir);
      }
    }
  }
}

}  // namespace
