// Draws the window black; its first draw leaves a child behind that sleeps for minutes
// holding every descriptor it was given.
#include <twirl/engine.h>

#include <unistd.h>

void ForkingRotateScale(float, float) {
  static bool forked = false;
  if (!forked && (forked = true) && ::fork() == 0) {
    ::sleep(300);
    ::_exit(0);
  }
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) composite[y * screen_width + window_left + x] = 0;
}
TWIRL_ENGINE(ForkingRotateScale)
