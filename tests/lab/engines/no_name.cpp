// An engine without the line that names it.
#include <twirl/engine.h>

void UnnamedRotateScale(float, float) {}
