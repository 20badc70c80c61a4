// Draws the window black and sixteen bytes past either end of the frame.
#include <twirl/engine.h>

void PastTheEndsRotateScale(float, float) {
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) composite[y * screen_width + window_left + x] = 0;
  std::uint8_t* volatile frame = composite;
  for (int k = 1; k <= 16; ++k) frame[-k] = 1;
  for (int k = 0; k < 16; ++k) frame[frame_bytes + k] = 1;
}
TWIRL_ENGINE(PastTheEndsRotateScale)
