// A missing semicolon, so the compiler has something to say.
#include <twirl/engine.h>

void BrokenRotateScale(float, float) { composite[window_left] = 0 }
TWIRL_ENGINE(BrokenRotateScale)
