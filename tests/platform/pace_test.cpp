// The machine's pace as arithmetic: passes of a known length on a clock of the
// test's own, and the times the machine would wait until.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/pace.h"
#include "platform/host/status.h"

namespace {

using host::Pace;
using host::PassClock;

// A run of passes as the host makes them: each pass's own work, then the wait
// the clock asks for, woken late by `late` microseconds.
struct PacedRun {
  PassClock clock;
  std::uint64_t now = 1'000'000;

  // Returns when the last of the passes ended its wait.
  std::uint64_t passes(int n, std::uint64_t work_us, Pace pace, const RunStatus& status, std::uint64_t late = 0,
                       int display_hz = 70) {
    for (int i = 0; i < n; ++i) {
      now += work_us;
      const std::uint64_t until = clock.pass_ended(now, pace, status, display_hz);
      if (until > now) now = until + late;
      clock.resumed(now);
    }
    return now;
  }
};

TEST(Pace, NamesAndCtrlF12Order) {
  struct Named {
    const char* text;
    bool known;
    Pace pace;
  };
  for (const Named& n : {Named{"486", true, Pace::cpu486}, Named{"display", true, Pace::display},
                         Named{"off", true, Pace::off}, Named{"", false, Pace::off}, Named{"OFF", false, Pace::off},
                         Named{"486 ", false, Pace::off}, Named{"386", false, Pace::off}}) {
    SCOPED_TRACE(n.text);
    Pace got = Pace::off;
    EXPECT_EQ(host::parse_pace(n.text, &got), n.known);
    if (n.known) {
      EXPECT_EQ(got, n.pace);
      EXPECT_STREQ(host::pace_name(got), n.text);
    }
  }
  EXPECT_FALSE(host::parse_pace(nullptr, nullptr));
  EXPECT_EQ(host::next_pace(Pace::cpu486), Pace::display);
  EXPECT_EQ(host::next_pace(Pace::display), Pace::off);
  EXPECT_EQ(host::next_pace(Pace::off), Pace::cpu486);
}

// Over many passes, the rate each engine is held to: the 486 rate its status gives (the
// ladder's, from the engine's entry), and an engine without one (the user's own) as N's
// 22. A wake-up late by a millisecond every time must not slow the rate.
TEST(Pace, The486RunsEachEngineAtItsStatedRate) {
  struct Rung {
    const char* engine;
    double given, fps;
  };
  for (const Rung& r : {Rung{"MathematicalRotateScale", 4.5, 4.5}, Rung{"PipelinedFixedRotateScale", 34, 34},
                        Rung{"FixedRotateScale", 22 / 1.02, 22 / 1.02}, Rung{"MyOwnRotateScale", 0, 22}}) {
    for (const std::uint64_t late : {0, 1000}) {
      SCOPED_TRACE(std::string(r.engine) + (late ? ", woken late" : ""));
      PacedRun run;
      run.passes(5, 30, Pace::cpu486, {r.engine, nullptr, r.given}, late);
      const std::uint64_t from = run.now;
      const int n = 100;
      const std::uint64_t to = run.passes(n, 30, Pace::cpu486, {r.engine, nullptr, r.given}, late);
      const double fps = n * 1e6 / static_cast<double>(to - from);
      EXPECT_NEAR(fps, r.fps, r.fps * 0.01);
    }
  }
}

TEST(Pace, OffNeverWaitsAndDisplayWaitsForTheNextPresentedFrame) {
  PacedRun off;
  const std::uint64_t from = off.now;
  EXPECT_EQ(off.passes(1000, 20, Pace::off, {"FastRotateScale", "bilinear", 22}), from + 1000 * 20);

  PacedRun display;
  display.passes(3, 20, Pace::display, {"FastRotateScale", nullptr, 22}, 0, 60);
  const std::uint64_t start = display.now;
  const std::uint64_t end =
      display.passes(60, 20, Pace::display, {"MathematicalRotateScale", "hyperlinear", 22}, 0, 60);
  EXPECT_NEAR(static_cast<double>(end - start), 1e6, 1e6 * 0.01) << "60 passes at 60 Hz, whatever the engine";
}

// A filter lengthens the 486's pass by what it costs on this computer: the pass
// with it against the pass without it, as measured in the run.
TEST(Pace, AFilterLengthensThePassByTheRatioMeasuredHere) {
  PacedRun run;
  run.passes(20, 200, Pace::cpu486, {"FastRotateScale", nullptr, 22});
  run.passes(20, 500, Pace::cpu486, {"FastRotateScale", "bilinear", 22});
  EXPECT_NEAR(run.clock.filter_ratio("FastRotateScale", "bilinear"), 2.5, 0.01);
  const std::uint64_t from = run.now;
  const std::uint64_t to = run.passes(22, 500, Pace::cpu486, {"FastRotateScale", "bilinear", 22});
  EXPECT_NEAR(static_cast<double>(to - from), 2.5e6, 2.5e6 * 0.01) << "22 / 2.5 passes a second";

  // The filter's cost, 300 µs, carries over to an engine not yet seen without it.
  run.passes(20, 400, Pace::cpu486, {"PipelinedFixedRotateScale", "bilinear", 22});
  EXPECT_NEAR(run.clock.filter_ratio("PipelinedFixedRotateScale", "bilinear"), 4.0, 0.01);

  // A filter never makes a pass shorter, and no filter is a ratio of 1.
  run.passes(20, 150, Pace::cpu486, {"FastRotateScale", "trilinear", 22});
  EXPECT_EQ(run.clock.filter_ratio("FastRotateScale", "trilinear"), 1.0);
  EXPECT_EQ(run.clock.filter_ratio("FastRotateScale", ""), 1.0);
}

// What a pass takes is the typical one: a pass the process spent stopped, or a
// pass while the window first opened, does not slow every pass after it.
TEST(Pace, OnePassThatStalledDoesNotChangeTheMeasure) {
  PacedRun run;
  run.passes(10, 200, Pace::cpu486, {"FastRotateScale", nullptr, 22});
  run.passes(10, 500, Pace::cpu486, {"FastRotateScale", "bilinear", 22});
  run.passes(1, 2'000'000, Pace::cpu486, {"FastRotateScale", "bilinear", 22});
  EXPECT_NEAR(run.clock.filter_ratio("FastRotateScale", "bilinear"), 2.5, 0.01);
  // The stalled pass overran its time: the count starts anew from it, with no
  // burst of passes to catch up.
  const std::uint64_t from = run.now;
  const std::uint64_t to = run.passes(1, 500, Pace::cpu486, {"FastRotateScale", "bilinear", 22});
  EXPECT_NEAR(static_cast<double>(to - from), 2.5e6 / 22, 100);
}

// A status that changes every pass (the lab's view) keeps a bounded set of figures,
// and the pass just made is always among them.
TEST(Pace, AStatusNewEveryPassKeepsFewFigures) {
  PacedRun run;
  std::vector<std::string> names;
  for (int k = 0; k < 1000; ++k) names.push_back("scale 1.05, angle " + std::to_string(k));
  for (int k = 0; k < 1000; ++k) {
    run.passes(2, 300, Pace::display, {names[k].c_str(), nullptr, 22});
    ASSERT_GT(run.clock.work_us(names[k], ""), 0.0) << k;
  }
  int kept = 0;
  for (const std::string& n : names) kept += run.clock.work_us(n, "") > 0.0;
  EXPECT_LE(kept, 64);
}

// Before anything was measured, the filter's given cost (the benchmarks' figure in its
// entry) stands in, and paces the 486's passes.
TEST(Pace, UnmeasuredFiltersTakeTheirGivenCost) {
  PassClock clock;
  EXPECT_EQ(clock.filter_ratio("FastRotateScale", "bilinear", 1.48), 1.48);
  EXPECT_EQ(clock.filter_ratio("FastRotateScale", "my own filter"), 1.0);
  EXPECT_EQ(clock.work_us("FastRotateScale", ""), 0.0);
  PacedRun run;
  run.passes(2, 30, Pace::cpu486, {"FastRotateScale", "bilinear", 22, 2.0});
  const std::uint64_t from = run.now;
  const std::uint64_t to = run.passes(1, 30, Pace::cpu486, {"FastRotateScale", "bilinear", 22, 2.0});
  EXPECT_NEAR(static_cast<double>(to - from), 2e6 / 22, 100) << "one pass in 22 / 2 a second";
}

TEST(StatusTitle, NamesProgramEngineFilterAndPace) {
  const std::string dot = " \u00b7 ";
  struct Case {
    const char* engine;
    const char* filter;
    Pace pace;
    std::string want;
  };
  const Case cases[] = {
      {"PipelinedFixedRotateScale", "bilinear", Pace::cpu486,
       "pixtwirl" + dot + "PipelinedFixedRotateScale" + dot + "bilinear" + dot + "paced as a 486 (Ctrl+F12)"},
      {"FastRotateScale", nullptr, Pace::display,
       "pixtwirl" + dot + "FastRotateScale" + dot + "no filter" + dot + "one pass a displayed frame (Ctrl+F12)"},
      {"FastRotateScale", "hyperlinear", Pace::off,
       "pixtwirl" + dot + "FastRotateScale" + dot + "hyperlinear" + dot + "unpaced (Ctrl+F12)"},
      {nullptr, nullptr, Pace::cpu486, "pixtwirl"},  // before the loop runs
      {"Bad\x1b]2;x\aEngine", nullptr, Pace::off,
       "pixtwirl" + dot + "Bad]2;xEngine" + dot + "no filter" + dot + "unpaced (Ctrl+F12)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(host::status_title("pixtwirl", c.engine, c.filter, c.pace), c.want);
  }
}

// The terminal gets the title in one escape that nothing in it can end early;
// the first keeps the title the terminal had, the end puts it back.
TEST(StatusTitle, TerminalEscapes) {
  EXPECT_EQ(host::terminal_title_sequence("a \u00b7 b", true), "\x1b[22;2t\x1b]2;a \u00b7 b\a");
  EXPECT_EQ(host::terminal_title_sequence("x\ay\x1b\\z", false), "\x1b]2;xy\\z\a");
  // A C1 string terminator or a bare byte of one would end it too, on some terminals.
  EXPECT_EQ(host::terminal_title_sequence("x\xc2\x9cy\x9cz", false), "\x1b]2;xyz\a");
  EXPECT_STREQ(host::terminal_title_end(), "\x1b]2;\a\x1b[23;2t");
}

}  // namespace
