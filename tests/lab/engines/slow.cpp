// Correct (the mapping per pixel in double precision) and slow: 60 ms a frame past scale 3.
#include <twirl/engine.h>

#include <chrono>
#include <thread>

void SlowRotateScale(float scale, float angle) {
  const double c = std::cos(static_cast<double>(angle)) * scale, s = std::sin(static_cast<double>(angle)) * scale;
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) {
      const double tx = 160.0 + (c * (x - 100) - s * (y - 100)), ty = 100.0 + (s * (x - 100) + c * (y - 100));
      composite[y * screen_width + window_left + x] =
          tx >= 0 && tx < 320 && ty >= 0 && ty < 200
              ? texture[static_cast<int>(ty) * screen_width + static_cast<int>(tx)]
              : 0;
    }
  if (scale > 3) std::this_thread::sleep_for(std::chrono::milliseconds(60));
}
TWIRL_ENGINE(SlowRotateScale)
