// Fine at natural size; past scale 3.5 it writes through a null pointer.
#include <twirl/engine.h>

void CrashingRotateScale(float scale, float) {
  std::uint8_t* volatile target = scale > 3.5f ? nullptr : composite + window_left;
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) target[y * screen_width + x] = 0;
}
TWIRL_ENGINE(CrashingRotateScale)
