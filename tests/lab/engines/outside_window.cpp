// Draws the window black and, at every view, one byte left of it and one byte right,
// always the same value.
#include <twirl/engine.h>

void OutsideRotateScale(float, float) {
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) composite[y * screen_width + window_left + x] = 0;
  composite[5 * screen_width + window_left - 1] = 77;
  composite[6 * screen_width + window_left + window_columns] = 78;
}
TWIRL_ENGINE(OutsideRotateScale)
