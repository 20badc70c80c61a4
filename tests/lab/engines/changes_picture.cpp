// Copies the window from the picture, and writes the picture's first texel as it goes.
#include <twirl/engine.h>

void PictureRotateScale(float, float) {
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x)
      composite[y * screen_width + window_left + x] = texture[y * screen_width + window_left + x];
  texture[0] = 0x55;
}
TWIRL_ENGINE(PictureRotateScale)
