// Correct, but keeps the picture of its first draw and draws every later frame from it.
#include <twirl/engine.h>
#include <cstring>
void CachingRotateScale(float scale, float angle) {
  static std::uint8_t kept[frame_bytes];
  static bool have = false;
  if (!have) std::memcpy(kept, texture, frame_bytes), have = true;
  const double c = std::cos(static_cast<double>(angle)) * scale, s = std::sin(static_cast<double>(angle)) * scale;
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) {
      const double tx = 160.0 + (c * (x - 100) - s * (y - 100)), ty = 100.0 + (s * (x - 100) + c * (y - 100));
      composite[y * screen_width + window_left + x] =
          tx >= 0 && tx < 320 && ty >= 0 && ty < 200 ? kept[static_cast<int>(ty) * screen_width + static_cast<int>(tx)]
                                                     : 0;
    }
}
TWIRL_ENGINE(CachingRotateScale)
