// The kinds of display TWIRL_VIDEO may name. A kind of one's own is a class
// derived from Display in a file of its own and one line here.
#include <unistd.h>

#include "platform/native/display.h"

namespace host {
namespace {

bool stdout_is_tty() { return ::isatty(STDOUT_FILENO) != 0; }
bool always() { return true; }

}  // namespace

const DisplayKind display_kinds[] = {
#ifdef TWIRL_WITH_SDL
    {"sdl", open_sdl_display, sdl_display_can_open},
#else
    {"sdl", nullptr, nullptr},  // built without SDL: named, but refused
#endif
    {"term", open_term_display, stdout_is_tty},
    {"none", open_none_display, always},
};
const int display_kind_count = sizeof display_kinds / sizeof display_kinds[0];

}  // namespace host
