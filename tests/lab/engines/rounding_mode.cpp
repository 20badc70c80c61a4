// Draws the window black and leaves the processor rounding upward.
#include <twirl/engine.h>

#include <cfenv>

void UpwardRotateScale(float, float) {
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) composite[y * screen_width + window_left + x] = 0;
  std::fesetround(FE_UPWARD);
}
TWIRL_ENGINE(UpwardRotateScale)
