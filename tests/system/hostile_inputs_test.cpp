// Inputs that could hang a program or pass for something they are not: pictures
// that are not files, names carrying terminal controls, an output that takes
// nothing, a Ctrl-C before the program's own code runs. And the ways a run can
// be ended or cut into from outside: the standard descriptors closed by the
// parent, signals mid-clip, a file size limit, a folder moved under the clip, a
// name as long as the file system takes, a picture whose read never returns, a
// stop with a continue at once. No temporary outlives a run, no output lands in a
// clip, and a break is heard while the picture is read. Both programs, one table
// each.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef TWIRL_WITH_CLIPS
#include "clip_reader.h"
#endif
#include "run_program.h"

namespace {

// Past the prompt, then no key till the run is ended from outside: a script with
// nothing left, and no terminal, would end the run of itself.
const char* const until_ended = "space @4000000000";

namespace fs = std::filesystem;

const std::string card = TESTCARD_BMP;

struct Program {
  std::string exe;
  std::string name;     // as it calls itself on standard error
  int missing_picture;  // the exit code after a picture that cannot be opened
  int normal_end;       // after Escape
  bool fps_in_frame;    // draws its frames-per-second count into the picture
};

std::vector<Program> programs() {
  std::vector<Program> p{{PIXTWIRL_EXE, "pixtwirl", 66, 1, true}};
#ifdef TWIRLITE_EXE
  p.push_back({TWIRLITE_EXE, "twirlite", 2, 0, false});
#endif
  return p;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Opened without waiting and refused as not found, the name given back as typed:
// on a transcript, bytes and all.
TEST(HostileInputs, APictureThatIsNotARegularFileIsNotFound) {
  const fs::path dir = fresh_folder("not-files");
  const fs::path fifo = dir / "fifo.bmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    std::string what, name;
    bool folder = false;  // named as one on standard error, after the program's sentence
  };
  const Case cases[] = {
      {"a FIFO nobody writes to", fifo.string()},
      {"a character device", "/dev/zero"},
      {"a directory", dir.string(), true},
      {"a missing file whose name holds terminal controls", (dir / "\x1b]0;x\a\x9b"
                                                                   "2J.bmp")
                                                                .string()},
  };
  for (const Program& p : programs()) {
    for (const Case& c : cases) {
      const ProgramResult r = run_program(p.exe, {c.name}, {{"TWIRL_KEYS", "space"}}, 20);
      ASSERT_FALSE(r.timed_out) << p.name << ": " << c.what;
      EXPECT_EQ(r.exit_code, p.missing_picture) << p.name << ": " << c.what;
      EXPECT_TRUE(contains(r.out, "The file " + c.name + " does not exist.\n")) << p.name << ": " << c.what << r.out;
      EXPECT_EQ(r.err, c.folder ? p.name + ": " + c.name + " is a folder, not a file\n" : "")
          << p.name << ": " << c.what;
    }
  }
  fs::remove_all(dir);
}

// Standard output on a device that takes nothing: the programs run as ever, and
// say so once at the end, whatever the number of lines lost.
TEST(HostileInputs, OutputThatCannotBeWrittenIsSaidOnceOnStandardError) {
  for (const Program& p : programs()) {
    struct Case {
      std::vector<std::string> args;
      std::string keys;
      int code;
    };
    const Case cases[] = {
        {{"--version"}, "", 0},
        {{card}, "space @20 esc", p.normal_end},
    };
    for (const Case& c : cases) {
      std::vector<std::string> words{"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh"};
      const std::vector<std::string> program = program_words(p.exe, c.args);
      words.insert(words.end(), program.begin(), program.end());
      std::map<std::string, std::string> env{{"TWIRL_VIDEO", "none"}};
      if (!c.keys.empty()) env["TWIRL_KEYS"] = c.keys;
      Child child(words, env);
      EXPECT_EQ(child.finish(std::chrono::seconds(20)), c.code) << p.name << " " << c.args[0];
      EXPECT_EQ(child.err(), p.name + ": standard output could not be written\n") << p.name << " " << c.args[0];
    }
  }
}

// A Ctrl-C that comes while the libraries are still being set up is a break like
// any other: "^C" and 255, not a death by the signal.
TEST(HostileInputs, ABreakBeforeTheProgramsOwnCodeRunsIsABreak) {
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  for (const Program& p : programs()) {
    const ProgramResult r = run_program(
        p.exe, {card}, {{"LD_PRELOAD", BREAK_AT_LOAD}, {"ASAN_OPTIONS", asan}, {"TWIRL_KEYS", "space"}}, 20);
    EXPECT_EQ(r.exit_code, 255) << p.name << r.err;
    EXPECT_TRUE(r.out.size() >= 3 && r.out.compare(r.out.size() - 3, 3, "^C\n") == 0) << p.name << r.out;
    EXPECT_FALSE(contains(r.out, "Press any key")) << p.name << r.out;
  }
}

bool wait_for(const std::function<bool()>& done, double seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The signals that dump core leave nothing behind.
struct NoCoreDumps {
  NoCoreDumps() {
    getrlimit(RLIMIT_CORE, &old);
    const rlimit none{0, old.rlim_max};
    setrlimit(RLIMIT_CORE, &none);
  }
  ~NoCoreDumps() { setrlimit(RLIMIT_CORE, &old); }
  rlimit old{};
};

#ifdef TWIRL_WITH_CLIPS
// The run's words under /bin/sh, which first does what redirect says.
std::vector<std::string> under_shell(const std::string& redirect, const std::string& exe,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> words{"/bin/sh", "-c", "exec \"$@\" " + redirect, "sh"};
  const std::vector<std::string> program = program_words(exe, args);
  words.insert(words.end(), program.begin(), program.end());
  return words;
}

// A fault sent by kill is no fault of the program's: the sanitizers leave it to
// the program's own handler, and report nothing.
std::string sent_faults_are_no_reports() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return (asan && *asan ? std::string(asan) + ":" : "") + "handle_segv=0";
}

// A clip that never ends by itself, started and running: its temporary is made at
// the first frame.
struct RunningClip {
  RunningClip(const Program& p, const fs::path& clip, const fs::path& folder)
      : child(program_words(p.exe, {card}), {{"TWIRL_VIDEO", "none"},
                                             {"TWIRL_KEYS", until_ended},
                                             {"TWIRL_CAPTURE", clip.string()},
                                             {"ASAN_OPTIONS", sent_faults_are_no_reports()}}) {
    started = wait_for([&] { return !names_in(folder).empty(); });
  }
  Child child;
  bool started = false;
};

// Two runs' clips frame by frame, the frames-per-second count left out where the
// program draws one: it is the count of the last second of real time, so it shows
// in one run and not the other once a frame or two take longer (a loaded machine,
// a sanitizer), and its number differs too. Rows 0..7, columns 0..47 of the 320x200
// screen, which a clip shows magnified by a whole number between black bands.
bool same_frames(const DecodedClip& a, const DecodedClip& b, bool skip_fps) {
  if (a.width != b.width || a.height != b.height || a.frames.size() != b.frames.size()) return false;
  const int zoom = std::max(1, a.width / 320), top = (a.height - 200 * zoom) / 2;
  for (std::size_t f = 0; f < a.frames.size(); ++f) {
    if (a.frames[f].size() != b.frames[f].size()) return false;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        if (skip_fps && y >= top && (y - top) / zoom < 8 && x / zoom < 48) continue;
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * a.width + x);
        if (!std::equal(a.frames[f].begin() + i, a.frames[f].begin() + i + 3, b.frames[f].begin() + i)) return false;
      }
  }
  return true;
}

// Closed by the parent, descriptor 1 would be the first file the program opens:
// the clip's temporary, with the readout written into it. The clip is whole, and
// the lost output is told as any lost output.
TEST(HostileInputs, ClosedStandardDescriptorsNeverBecomeTheClip) {
  struct Case {
    std::string redirect;
    bool told;  // standard error is there to tell the lost output
  };
  const Case cases[] = {{">&-", true}, {"<&- >&- 2>&-", false}, {"<&- 2>&-", false}};
  for (const Program& p : programs()) {
    const fs::path dir = fresh_folder("closed-fds");
    const std::map<std::string, std::string> env{{"TWIRL_VIDEO", "none"}, {"TWIRL_KEYS", "space @30 esc"}};
    auto with_clip = [&](const std::string& name) {
      auto e = env;
      e["TWIRL_CAPTURE"] = (dir / name).string();
      return e;
    };
    ASSERT_EQ(run_program(p.exe, {card}, with_clip("open.gif")).exit_code, p.normal_end);
    const DecodedClip reference = decode_clip(dir / "open.gif");
    ASSERT_EQ(reference.error, "");
    for (const Case& c : cases) {
      SCOPED_TRACE(p.name + " " + c.redirect);
      fs::remove(dir / "closed.gif");
      Child child(under_shell(c.redirect, p.exe, {card}), with_clip("closed.gif"));
      EXPECT_EQ(child.finish(std::chrono::seconds(30)), p.normal_end);
      EXPECT_EQ(child.err(), c.told ? p.name + ": standard output could not be written\n" : "");
      const DecodedClip clip = decode_clip(dir / "closed.gif");
      EXPECT_EQ(clip.error, "");
      EXPECT_EQ(clip.frames.size(), reference.frames.size());
      EXPECT_TRUE(same_frames(clip, reference, p.fps_in_frame));
      EXPECT_EQ(names_in(dir), (std::vector<std::string>{"closed.gif", "open.gif"}));
    }
    fs::remove_all(dir);
  }
}

// A signal that ends the process mid-clip takes the clip's temporary with it, as
// the program's own ends do; SIGXFSZ from another process is one of them.
TEST(HostileInputs, ASignalThatEndsTheRunMidClipLeavesNoTemporary) {
  const NoCoreDumps no_cores;
  for (const Program& p : programs()) {
    for (const int sig : {SIGUSR1, SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU, SIGABRT, SIGSEGV, SIGXFSZ}) {
      SCOPED_TRACE(p.name + " " + strsignal(sig));
      const fs::path dir = fresh_folder("signal-mid-clip");
      RunningClip run(p, dir / "spin.gif", dir);
      ASSERT_TRUE(run.started) << "no temporary was ever made";
      ASSERT_EQ(kill(run.child.pid(), sig), 0);
      run.child.finish(std::chrono::seconds(20));
      EXPECT_FALSE(run.child.timed_out());
      EXPECT_EQ(run.child.term_signal(), sig) << run.child.err();
      EXPECT_EQ(names_in(dir), std::vector<std::string>{});
      fs::remove_all(dir);
    }
  }
}

// A clip past the file size limit, SIGXFSZ left at its default as a shell leaves
// it under `ulimit -f`: the write fails as on a full disk, the capture is lost
// with one line and 74, and the temporary goes.
TEST(HostileInputs, AFileSizeLimitLosesTheClipWithoutATemporary) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    const fs::path dir = fresh_folder("size-limit");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const rlimit small{100000, old.rlim_max};
    const auto previous = std::signal(SIGXFSZ, SIG_DFL);
    setrlimit(RLIMIT_FSIZE, &small);
    const ProgramResult r = run_program(
        p.exe, {card}, {{"TWIRL_KEYS", "space @400 esc"}, {"TWIRL_CAPTURE", (dir / "spin.gif").string()}}, 60);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(r.exit_code, 74) << r.err;
    EXPECT_EQ(r.err, "capture lost: " + (dir / "spin.gif").string() + ": " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});
    fs::remove_all(dir);
  }
}

// The clip's folder moved, or the link it was named through re-pointed, while the
// clip is written: the clip stays where its temporary was made, whole when the run
// ends as it should, gone with the temporary when a signal ends it.
TEST(HostileInputs, AFolderMovedUnderTheClipKeepsItOrLosesItWhole) {
  const Program p = programs()[0];
  for (const bool repoint : {false, true}) {
    for (const int sig : {SIGTERM, SIGUSR1}) {
      SCOPED_TRACE(std::string(repoint ? "re-pointed link " : "moved folder ") + strsignal(sig));
      const fs::path dir = fresh_folder("moved-folder");
      fs::create_directories(dir / "made");
      fs::create_directories(dir / "other");
      fs::create_symlink("made", dir / "link");
      RunningClip run(p, dir / (repoint ? "link" : "made") / "spin.gif", dir / "made");
      ASSERT_TRUE(run.started) << "no temporary was ever made";
      fs::path held = dir / "made";
      if (repoint) {
        fs::remove(dir / "link");
        fs::create_symlink("other", dir / "link");
      } else {
        fs::rename(dir / "made", dir / "moved");
        held = dir / "moved";
      }
      ASSERT_EQ(kill(run.child.pid(), sig), 0);
      run.child.finish(std::chrono::seconds(20));
      EXPECT_EQ(run.child.term_signal(), sig) << run.child.err();
      EXPECT_EQ(names_in(dir / "other"), std::vector<std::string>{});
      if (sig == SIGTERM) {
        EXPECT_EQ(run.child.err(), "");
        ASSERT_EQ(names_in(held), std::vector<std::string>{"spin.gif"});
        EXPECT_EQ(decode_clip(held / "spin.gif").error, "");
      } else {
        EXPECT_EQ(names_in(held), std::vector<std::string>{});
      }
      fs::remove_all(dir);
    }
  }
}

// A name of 255 bytes, the most a name may have: the temporary beside it is short
// enough, and the clip takes that name at the end.
TEST(HostileInputs, AClipNameOfTheLongestLengthIsKept) {
  const fs::path dir = fresh_folder("long-name");
  const std::string name = std::string(251, 'n') + ".gif";
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    const ProgramResult r =
        run_program(p.exe, {card}, {{"TWIRL_KEYS", "space @10 esc"}, {"TWIRL_CAPTURE", (dir / name).string()}}, 30);
    EXPECT_EQ(r.exit_code, p.normal_end) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(decode_clip(dir / name).error, "");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{name});
    fs::remove(dir / name);
  }
  fs::remove_all(dir);
}
#endif

// A message that shows a setting or a path writes its control characters out:
// standard error is often the terminal, which would obey them.
TEST(HostileInputs, MessagesWriteControlCharactersOut) {
  const fs::path dir = fresh_folder("messages");
  const std::string hostile = "\x1b]2;PWNED\a\x1b[31m\xc2\x9b";
  std::ofstream(dir / hostile) << "a file, not a folder";
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    int code;
    rlim_t file_limit = RLIM_INFINITY;  // a disk that fills after so many bytes a file
  };
  const Case cases[] = {
      {"a capture folder that is a file", {{"TWIRL_CAPTURE", (dir / hostile).string()}}, 64},
      {"a clip rate", {{"TWIRL_CAPTURE", (dir / "x.gif").string()}, {"TWIRL_CAPTURE_FPS", hostile}}, 64},
      {"a key script", {{"TWIRL_KEYS", hostile}}, 64},
      {"a display", {{"TWIRL_VIDEO", hostile}}, 64},
      {"a pace", {{"TWIRL_PACE", hostile}}, 64},
      {"a lost capture", {{"TWIRL_CAPTURE", (dir / (hostile + "-frames")).string()}}, 74, 8192},
  };
  for (const Program& p : programs()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(p.name + ": " + c.what);
      auto env = c.env;
      env.emplace("TWIRL_KEYS", "space @5 esc");
      fs::remove_all(dir / (hostile + "-frames"));
      rlimit old{};
      getrlimit(RLIMIT_FSIZE, &old);
      const rlimit limit{c.file_limit, old.rlim_max};
      setrlimit(RLIMIT_FSIZE, &limit);
      const ProgramResult r = run_program(p.exe, {card}, env, 20);
      setrlimit(RLIMIT_FSIZE, &old);
      EXPECT_EQ(r.exit_code, c.code) << r.err;
      EXPECT_NE(r.err.find("\\x1b]2;PWNED\\x07\\x1b[31m\\xc2\\x9b"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find_first_of("\x1b\a"), std::string::npos) << r.err;
    }
  }
  fs::remove_all(dir);
}

// TSTP then CONT, the continue from at once to a few hundred microseconds after,
// so that some come while the stop is still being handled: the program is never
// left stopped for good.
TEST(HostileInputs, AStopWithAContinueAtOnceNeverLeavesTheProgramStopped) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    Child child(program_words(p.exe, {card}), {{"TWIRL_VIDEO", "none"}, {"TWIRL_KEYS", until_ended}});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int left_stopped = 0;
    for (int gap_us = 0; gap_us <= 400; gap_us += 4) {
      ASSERT_EQ(kill(child.pid(), SIGTSTP), 0);
      for (const auto sent = std::chrono::steady_clock::now();
           std::chrono::steady_clock::now() - sent < std::chrono::microseconds(gap_us);) {}
      ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!wait_for([&] { return !process_stopped(child.pid()); }, 0.5)) {
        ++left_stopped;
        kill(child.pid(), SIGCONT);
      }
    }
    EXPECT_EQ(left_stopped, 0);
    EXPECT_TRUE(child.running());
  }
}

// The read of the picture waits in the kernel and never returns by itself (a
// stalled network file system, /proc/kmsg): Ctrl-C still ends the program, as a
// break, and SIGTERM by that signal. So does a Ctrl-C that comes just before the
// wait begins, after the program's last look at the break.
TEST(HostileInputs, ABreakIsHeardWhileThePictureReadWaits) {
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  struct Case {
    int sig;
    const char* pause_ms;  // between the mark and the wait
  };
  for (const Program& p : programs()) {
    for (const Case c : {Case{SIGINT, "0"}, Case{SIGINT, "300"}, Case{SIGTERM, "0"}}) {
      const int sig = c.sig;
      SCOPED_TRACE(p.name + " " + strsignal(sig) + ", " + c.pause_ms + " ms before the wait");
      const fs::path dir = fs::canonical(fresh_folder("blocked-read"));
      fs::copy_file(card, dir / "card.bmp");
      Child child(program_words(p.exe, {(dir / "card.bmp").string()}), {{"TWIRL_VIDEO", "none"},
                                                                        {"TWIRL_KEYS", until_ended},
                                                                        {"LD_PRELOAD", BLOCK_PICTURE_READ},
                                                                        {"ASAN_OPTIONS", asan},
                                                                        {"BLOCKED_FILE", (dir / "card.bmp").string()},
                                                                        {"BLOCKED_MARK", (dir / "waiting").string()},
                                                                        {"BLOCKED_PAUSE_MS", c.pause_ms}});
      ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "waiting"); })) << "the read never began";
      ASSERT_EQ(kill(child.pid(), sig), 0);
      const int code = child.finish(std::chrono::seconds(20));
      EXPECT_FALSE(child.timed_out());
      if (sig == SIGINT) {
        EXPECT_EQ(code, 255) << child.err();
        const std::string& out = child.out();
        EXPECT_TRUE(out.size() >= 3 && out.compare(out.size() - 3, 3, "^C\n") == 0) << out;
      } else {
        EXPECT_EQ(child.term_signal(), SIGTERM) << child.err();
      }
      fs::remove_all(dir);
    }
  }
}

}  // namespace

// No key can ever come: standard input is not a terminal, there is no window, and
// the key script (if any) is over. The run says so and ends with 75 instead of
// waiting at the prompt, or spinning for ever into a capture that fills the disk.
TEST(HostileInputs, ARunNoKeyCanComeToEndsWith75) {
  struct Case {
    const char* keys;  // nullptr: no script
    bool capture;
    const char* why;
  };
  const Case cases[] = {
      {nullptr, false, "no key script (TWIRL_KEYS)"},
      {"space @10", true, "the key script (TWIRL_KEYS) is over"},
  };
  for (const Program& p : programs()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(p.name + " " + (c.keys ? c.keys : "no script"));
      const fs::path dir = fresh_folder("no-key");
      std::map<std::string, std::string> env{{"TWIRL_VIDEO", "none"}};
      if (c.keys) env["TWIRL_KEYS"] = c.keys;
      if (c.capture) env["TWIRL_CAPTURE"] = (dir / "frames").string();
      const ProgramResult r = run_program(p.exe, {card}, env, 20);
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, 75);
      EXPECT_EQ(r.err, p.name + ": waiting for a key that cannot come (standard input is not a terminal, no window, " +
                           c.why + "); ending\n");
      // The wait of the script is played out, and then nothing more is drawn.
      if (c.capture) { EXPECT_EQ(captured_frames(dir / "frames").size(), 10u); }
      fs::remove_all(dir);
    }
  }
}
