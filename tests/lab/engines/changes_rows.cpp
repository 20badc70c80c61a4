// Draws the window black and writes the row table's first entry.
#include <twirl/engine.h>

void RowsRotateScale(float, float) {
  for (int y = 0; y < window_rows; ++y)
    for (int x = 0; x < window_columns; ++x) composite[y * screen_width + window_left + x] = 0;
  y320[0] = 1;
}
TWIRL_ENGINE(RowsRotateScale)
