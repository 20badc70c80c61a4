// A missing semicolon, so the compiler has something to say (and the layout tool
// would join the lines of what it cannot parse).
// clang-format off
#include <twirl/engine.h>

void BrokenRotateScale(float, float) { composite[window_left] = 0 }
TWIRL_ENGINE(BrokenRotateScale)
