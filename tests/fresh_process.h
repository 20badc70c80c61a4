// Death tests whose body must start from a process that has read no setting yet.
#pragma once

#include <gtest/gtest.h>

// The threadsafe style starts the test program afresh for the body. Under a user-mode
// emulator with no binfmt handler the program cannot start itself, so there the body
// runs in a plain fork: still fresh, as long as the test program has not read the
// setting before the death test, which holds when each test runs in a process of its
// own, as ctest runs them.
inline void run_death_tests_in_fresh_process() {
#ifndef TWIRL_TESTS_EMULATED
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
}
