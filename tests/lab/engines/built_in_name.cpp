// Takes the name of a built-in engine.
#include <twirl/engine.h>

void FastRotateScale(float, float) {}
TWIRL_ENGINE(FastRotateScale)
