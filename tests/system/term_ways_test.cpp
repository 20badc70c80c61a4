// The terminal display's choice of how to draw, as a terminal sees it: the
// program runs on a pseudo-terminal whose other end the test plays, answering the
// start-up's query as a terminal of each kind would (or not at all), and reads
// back which way the frames come and what the end gives back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_program.h"
#include "run_program.h"

namespace {

using namespace std::chrono_literals;

const std::string exe = PIXTWIRL_EXE;
const std::string query_start = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
const std::string kitty_image = "\x1b_Ga=T,f=100,i=1,p=1,q=2,C=1,";
const std::string sixel_image = "\x1bP0;1;0q\"1;1;";
const std::string half_block = "\xE2\x96\x80";
const std::string main_screen = "\x1b[?1049l";

TEST(TermWays, TheTerminalsAnswerChoosesAndTheEndGivesBackWhatWasTaken) {
  const std::string da_sixel = "\x1b[?63;1;2;4;6;9;15;22c", da_plain = "\x1b[?62;22c";
  const struct {
    const char* name;
    std::vector<std::string> settings;
    bool asked;
    std::string answer;  // written once the query has come
    std::string drawn;
    std::string given_back;  // before colours, cursor and the main screen come back
  } cases[] = {
      {"the graphics protocol",
       {},
       true,
       "\x1b_Gi=31;OK\x1b\\" + da_plain,
       kitty_image,
       "\x1b_Ga=d,d=I,i=1,q=2\x1b\\"},  // the image and its data deleted
      {"sixel, its modes found set",
       {},
       true,
       "\x1b[?80;1$y\x1b[?1070;1$y" + da_sixel,
       sixel_image,
       "\x1b[?80h\x1b[?1070h"},
      {"sixel, its modes found reset",
       {},
       true,
       "\x1b[?80;2$y\x1b[?1070;2$y" + da_sixel,
       sixel_image,
       "\x1b[?80l\x1b[?1070l"},
      {"neither", {}, true, da_plain, half_block, ""},
      {"no answer", {}, true, "", half_block, ""},
      // Forced, the way is not the answer's; the sizes and modes still are.
      {"TWIRL_TERM=sixel",
       {"TWIRL_TERM=sixel"},
       true,
       "\x1b_Gi=31;OK\x1b\\\x1b[?80;1$y\x1b[?1070;2$y" + da_plain,
       sixel_image,
       "\x1b[?80h\x1b[?1070l"},
      {"TWIRL_TERM=kitty", {"TWIRL_TERM=kitty"}, true, da_sixel, kitty_image, "\x1b_Ga=d,d=I,i=1,q=2\x1b\\"},
      {"TWIRL_TERM=blocks, not asked", {"TWIRL_TERM=blocks"}, false, "", half_block, ""},
      {"inside tmux, not asked", {"TMUX=/tmp/tmux-test/default,1,0"}, false, "", half_block, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProgram program(exe, "term", c.settings, 1000, 800);
    ASSERT_TRUE(program.started());
    std::string seen;
    if (c.asked) {
      // The query ends with the device attributes, which every terminal answers.
      ASSERT_TRUE(
          program.read_until(query_start + "\x1b[14t\x1b[16t\x1b[?80$p\x1b[?1070$p\x1b[?1;1S\x1b[c", 20s, &seen));
      if (!c.answer.empty()) program.type(c.answer.c_str());
    }
    ASSERT_TRUE(program.read_until("Press any key to start...", 20s, &seen));
    EXPECT_EQ(seen.find(query_start) != std::string::npos, c.asked);
    program.type(" ");
    seen.clear();
    ASSERT_TRUE(program.read_until(c.drawn, 20s, &seen)) << "never drawn that way";
    for (const std::string& other : {kitty_image, sixel_image, half_block})
      if (other != c.drawn) { EXPECT_EQ(seen.find(other), std::string::npos) << "drawn another way as well"; }
    if (c.drawn != half_block) {
      // The title counts what the pixels cost, about once a second.
      const std::string way = c.drawn == kitty_image ? "kitty" : "sixel";
      EXPECT_TRUE(program.read_until(" \u00b7 " + way + " ", 20s, &seen));
      EXPECT_TRUE(program.read_until(" KB a frame, ", 20s, &seen));
    }
    program.type("\x1b");
    seen.clear();
    program.read_until("Psst. Testing out", 20s, &seen);
    const int status = program.finish(20s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::size_t back = seen.rfind(main_screen);
    ASSERT_NE(back, std::string::npos);
    std::string tail;
    for (const char ch : seen.substr(back > 60 ? back - 60 : 0, 70))
      tail += ch == '\x1b' ? std::string("\\e") : std::string(1, ch);
    EXPECT_NE(seen.find(c.given_back + "\x1b[0m\x1b[?25h" + main_screen), std::string::npos) << "the end: " << tail;
  }
}

// A signal that ends the program gives back what each way took as well, from
// the handler.
TEST(TermWays, ASignalGivesBackWhatTheWayTook) {
  const struct {
    const char* way;
    std::string drawn, given_back;
  } cases[] = {
      {"kitty", kitty_image, "\x1b_Ga=d,d=I,i=1,q=2\x1b\\"},
      {"sixel", sixel_image, ""},  // the terminal told no modes: none to give back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    PtyProgram program(exe, "term", {std::string("TWIRL_TERM=") + c.way}, 1000, 800);
    ASSERT_TRUE(program.started());
    std::string seen;
    ASSERT_TRUE(program.read_until("Press any key to start...", 20s, &seen));
    program.type(" ");
    ASSERT_TRUE(program.read_until(c.drawn, 20s, &seen));
    ::kill(program.pid(), SIGTERM);
    seen.clear();
    program.read_until(main_screen, 20s, &seen);
    const int status = program.finish(20s);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_NE(seen.find(c.given_back + "\x1b[0m\x1b[?25h" + main_screen), std::string::npos);
  }
}

TEST(TermWays, AnUnknownWayIsABadSetting) {
  const ProgramResult r = run_program(exe, {"--version"}, {{"TWIRL_TERM", "pixels"}});
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.err, "TWIRL_TERM: unknown way of drawing 'pixels' (kitty, sixel or blocks)\n");
}

}  // namespace
