// A worked example of an engine of one's own, built only with -DTWIRL_EXAMPLE_ENGINE=ON:
// the mapping evaluated anew for every pixel in double precision and truncated. It sits
// between MathematicalRotateScale, whose coordinates are rounded to float, and the exact
// mapping in extended precision; the accuracy report shows how far from each.
//
// Its entry in the engine table (frame/engines.h) makes it key D in pixtwirl, a row of
// every benchmark table and of the accuracy report, and a case of every engine test:
//     {"DoubleRotateScale", 'D', DoubleRotateScale, DoubleRotateScale},
#include <cmath>
#include <cstdint>

#include "frame/engines.h"
#include "frame/frame.h"

void DoubleRotateScale(float scale, float angle) {
  const double cosas = std::cos(static_cast<double>(angle)) * scale;
  const double sinas = std::sin(static_cast<double>(angle)) * scale;
  for (int y = 0; y < window_rows; ++y) {
    std::uint8_t* const row = composite + y * screen_width + window_left;
    const double dy = y - 100;
    for (int x = 0; x < window_columns; ++x) {
      const double dx = x - 100;
      const double tx = 160.0 + (cosas * dx - sinas * dy);
      const double ty = 100.0 + (sinas * dx + cosas * dy);
      // Tested before it is converted, so only a value inside the picture is truncated.
      if (tx >= 0.0 && tx < 320.0 && ty >= 0.0 && ty < 200.0)
        row[x] = texture[static_cast<int>(ty) * screen_width + static_cast<int>(tx)];
      else row[x] = 0;
    }
  }
}
