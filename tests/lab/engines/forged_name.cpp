// Names itself with a tab, a line break and an escape sequence that would retitle a
// terminal, and draws the window black.
#include <twirl/engine.h>

void ForgedRotateScale(float, float) {
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) composite[y * screen_width + window_left + x] = 0;
}
extern "C" __attribute__((visibility("default")))
const twirl_engine_entry twirl_engine = {1, "Forged\tRotate\nScale\x1b]2;gotcha\x07", ForgedRotateScale};
