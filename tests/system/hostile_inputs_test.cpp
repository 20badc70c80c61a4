// Inputs that could hang a program or pass for something they are not: pictures
// that are not files, names carrying terminal controls, an output that takes
// nothing, a Ctrl-C before the program's own code runs. Both programs, one table
// each.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string card = TESTCARD_BMP;

struct Program {
  std::string exe;
  std::string name;     // as it calls itself on standard error
  int missing_picture;  // the exit code after a picture that cannot be opened
  int normal_end;       // after Escape
};

std::vector<Program> programs() {
  std::vector<Program> p{{PIXTWIRL_EXE, "pixtwirl", 66, 1}};
#ifdef TWIRLITE_EXE
  p.push_back({TWIRLITE_EXE, "twirlite", 2, 0});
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
  };
  const Case cases[] = {
      {"a FIFO nobody writes to", fifo.string()},
      {"a character device", "/dev/zero"},
      {"a directory", dir.string()},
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
      EXPECT_EQ(r.err, "") << p.name << ": " << c.what;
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

}  // namespace
