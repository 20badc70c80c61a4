// How the process ends on a signal or a request from outside the loop: which of
// the exit list runs (the whole list, or only what is safe in a handler), and
// what the process then dies of. Each case in a child process of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "fresh_process.h"
#include "platform/program_end.h"

namespace {

void say(const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

void arm() {
  program_end::at_exit([] { say("[whole list]"); }, [] { say("[in the handler]"); });
  program_end::install_signals();
}

// The loop at work that never reaches a key test.
[[noreturn]] void never_looks() {
  for (;;) ::pause();
}

// Under a user-mode emulator a signal that dumps core is reported by the emulator too, on
// the same standard error, after whatever the program wrote.
#ifdef TWIRL_TESTS_EMULATED
#define AFTER_CORE_DUMP "(qemu: uncaught target signal [0-9]+ .*)?"
#else
#define AFTER_CORE_DUMP ""
#endif

TEST(ProgramEndDeathTest, EndsAskedForFromOutsideTheLoop) {
  run_death_tests_in_fresh_process();
  struct Case {
    const char* what;
    std::function<void()> run;
    std::function<bool(int)> ends;
    const char* says;
  };
  const Case cases[] = {
      {"SIGTERM, acted on at the next key test",
       [] {
         arm();
         raise(SIGTERM);
         program_end::act_on_request();
       },
       ::testing::KilledBySignal(SIGTERM), "^\\[whole list\\]$"},
      {"SIGHUP, likewise",
       [] {
         arm();
         raise(SIGHUP);
         program_end::act_on_request();
       },
       ::testing::KilledBySignal(SIGHUP), "^\\[whole list\\]$"},
      {"SIGTERM with no key test to come: the deadline",
       [] {
         arm();
         raise(SIGTERM);
         never_looks();
       },
       ::testing::KilledBySignal(SIGTERM), "^\\[in the handler\\]$"},
      {"a second SIGTERM before the first is acted on",
       [] {
         arm();
         raise(SIGTERM);
         raise(SIGTERM);
         never_looks();
       },
       ::testing::KilledBySignal(SIGTERM), "^\\[in the handler\\]$"},
      {"a lost display",
       [] {
         arm();
         program_end::request_exit(program_end::exit_display_lost);
         program_end::act_on_request();
       },
       ::testing::ExitedWithCode(program_end::exit_display_lost), "^\\[whole list\\]$"},
      {"a lost display with no key test to come",
       [] {
         arm();
         program_end::request_exit(program_end::exit_display_lost);
         never_looks();
       },
       ::testing::ExitedWithCode(program_end::exit_display_lost), "^\\[in the handler\\]$"},
      {"SIGUSR1, which ends the process",
       [] {
         arm();
         raise(SIGUSR1);
         never_looks();
       },
       ::testing::KilledBySignal(SIGUSR1), "^\\[in the handler\\]$"},
      {"abort()",
       [] {
         arm();
         std::abort();
       },
       ::testing::KilledBySignal(SIGABRT), "^\\[in the handler\\]" AFTER_CORE_DUMP "$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(c.run(), c.ends, c.says);
  }
}

// A signal the parent left ignored (nohup's SIGHUP) stays ignored.
TEST(ProgramEndDeathTest, AnIgnoredSignalStaysIgnored) {
  run_death_tests_in_fresh_process();
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        arm();
        raise(SIGHUP);
        program_end::act_on_request();
        say("[went on]");
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "^\\[went on\\]$");
}

}  // namespace
