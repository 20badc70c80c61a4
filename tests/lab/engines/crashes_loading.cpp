// A global constructor that crashes as the shared object is loaded.
#include <twirl/engine.h>

#include <csignal>

namespace {
struct Crash {
  Crash() { std::raise(SIGSEGV); }
} crash;
}  // namespace

void LoadingRotateScale(float, float) {}
TWIRL_ENGINE(LoadingRotateScale)
