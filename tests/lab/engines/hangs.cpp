// Draws the window black; past scale 3.5, a view the report's table never reaches, it
// never ends.
#include <twirl/engine.h>

void HangingRotateScale(float scale, float) {
  volatile int spin = 0;
  while (scale > 3.5f) spin = 0;
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) composite[y * screen_width + window_left + x] = 0;
}
TWIRL_ENGINE(HangingRotateScale)
