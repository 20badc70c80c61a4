// An engine of your own, for twirllab: the mapping evaluated anew for every pixel in
// double precision and truncated. It sits between MathematicalRotateScale, whose
// coordinates are rounded to float, and the exact mapping in extended precision.
//
//     twirllab --engine example_engine.cpp PICTURE.bmp     its panel beside the others
//     twirllab --report --engine example_engine.cpp        every view, off and µs
//
// The same file is the engine table's worked example: built with -DTWIRL_EXAMPLE_ENGINE=ON,
// its entry in frame/engines.h makes it key D in pixtwirl, a row of every benchmark table
// and of the accuracy report, and a case of every engine test:
//     {"DoubleRotateScale", 'D', DoubleRotateScale, DoubleRotateScale},
//
// twirl/engine.h gives texture, composite, screen_width and the window's geometry.
#include <twirl/engine.h>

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
TWIRL_ENGINE(DoubleRotateScale)
