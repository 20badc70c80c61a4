#include "platform/native/display.h"

#include <chrono>
#include <thread>

namespace host {

void Display::wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace host
