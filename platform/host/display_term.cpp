#include "platform/host/display.h"

namespace host {

// The terminal display is not built yet: callers fall back to none.
std::unique_ptr<Display> make_term_display() { return nullptr; }

}  // namespace host
