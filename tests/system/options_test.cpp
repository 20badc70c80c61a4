// --help and --version, which a user of today tries first: the banner, the help
// screen for --help, where to read more, exit 0, and nothing else: no key awaited,
// no graphics mode. A picture of that name is still shown when named as a path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string card = TESTCARD_BMP;

struct Program {
  std::string exe;
  std::string banner;     // how the output begins
  std::string help_line;  // a line of the help screen
  std::string pointer;    // the last line
  int normal_end;         // the exit code after Escape
};

std::vector<Program> programs() {
  std::vector<Program> p{{PIXTWIRL_EXE, "PIXTWIRL, the real-time rotate and zoom prototyper",
                          "Zoom with the - + [ and ] keys. Use BACKSPACE to stop.\n",
                          "More in README.md and man pixtwirl; try it on the test card, ", 1}};
#ifdef TWIRLITE_EXE
  p.push_back({TWIRLITE_EXE, "TWIRLITE, the compact real-time rotate and zoom prototyper",
               " Zoom with the - + [ and ] keys. Press any other to stop.\n",
               "More in README.md and man twirlite; try it on the test card, ", 0});
#endif
  return p;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Options, HelpAndVersionTellAndEndWithoutAKeyOrAMode) {
  for (const Program& p : programs()) {
    for (const std::string option : {"--help", "--version"}) {
      const auto dir = fresh_folder("options");
      // No key script and no keyboard: a program that waited for a key would run out of time.
      const ProgramResult r = run_program(p.exe, {option}, {{"TWIRL_CAPTURE", dir}}, 20);
      ASSERT_FALSE(r.timed_out) << p.exe << option;
      EXPECT_EQ(r.exit_code, 0) << p.exe << option;
      EXPECT_EQ(r.out.rfind(p.banner, 0), 0u) << r.out;
      EXPECT_EQ(r.out.find(p.help_line) != std::string::npos, option == "--help") << r.out;
      const std::size_t last = r.out.rfind('\n', r.out.size() - 2);
      EXPECT_EQ(r.out.substr(last + 1).rfind(p.pointer, 0), 0u) << r.out;
      // Run from the build tree, the program names the card it was built with.
      EXPECT_TRUE(ends_with(r.out, card + ".\n")) << r.out;
      EXPECT_EQ(r.out.find("Press any key"), std::string::npos);
      EXPECT_EQ(r.out.find("Use:"), std::string::npos);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(captured_frames(dir).empty()) << "the graphics mode was set";
      fs::remove_all(dir);
    }
  }
}

TEST(Options, APictureNamedLikeAnOptionIsShownGivenAsAPath) {
  for (const Program& p : programs()) {
    const auto dir = fresh_folder("option-picture");
    fs::copy_file(card, dir / "--help");
    const ProgramResult r = run_program(p.exe, {(dir / "--help").string()},
                                        {{"TWIRL_KEYS", "space @3 esc"}, {"TWIRL_CAPTURE", dir / "frames"}}, 20);
    EXPECT_EQ(r.exit_code, p.normal_end) << p.exe << r.err;
    EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << r.out;
    EXPECT_FALSE(captured_frames(dir / "frames").empty());
    fs::remove_all(dir);
  }
}

}  // namespace
