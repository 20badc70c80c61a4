// Draws the window black; its 300th draw ends the process as a program would.
#include <twirl/engine.h>

#include <cstdlib>

void ExitingRotateScale(float, float) {
  static int draws = 0;
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) composite[y * screen_width + window_left + x] = 0;
  if (++draws == 300) std::exit(0);
}
TWIRL_ENGINE(ExitingRotateScale)
