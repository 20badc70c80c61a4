// One of two engines of one name in two folders; this one draws the window black.
#include <twirl/engine.h>

void SameRotateScale(float, float) {
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) composite[y * screen_width + window_left + x] = 0;
}
TWIRL_ENGINE(SameRotateScale)
