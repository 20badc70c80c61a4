// Draws the window black; its 300th draw raises a segmentation fault.
#include <twirl/engine.h>

#include <csignal>

void LateRotateScale(float, float) {
  static int draws = 0;
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) composite[y * screen_width + window_left + x] = 0;
  if (++draws == 300) std::raise(SIGSEGV);
}
TWIRL_ENGINE(LateRotateScale)
