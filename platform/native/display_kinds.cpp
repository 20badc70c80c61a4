// The kinds of display TWIRL_VIDEO may name. A kind of one's own is a class
// derived from Display in a file of its own, with its opener; here, the opener's
// declaration and one line in the table.
#include <unistd.h>

#include "platform/native/display.h"
#include "platform/native/window/sdl_start.h"  // sdl_display_can_open, sdl_desktop_room

namespace host {

// Each defined in its display's file.
std::unique_ptr<Display> open_sdl_display();
std::unique_ptr<Display> open_term_display();  // the frame drawn in the terminal itself
std::unique_ptr<Display> open_none_display();

namespace {

bool stdout_is_tty() { return ::isatty(STDOUT_FILENO) != 0; }
bool always() { return true; }

}  // namespace

const DisplayKind display_kinds[] = {
#ifdef TWIRL_WITH_SDL
    {"sdl", open_sdl_display, sdl_display_can_open, sdl_desktop_room},
#else
    {"sdl", nullptr, nullptr},  // built without SDL: named, but refused
#endif
    {"term", open_term_display, stdout_is_tty},
    {"none", open_none_display, always},
};
const int display_kind_count = sizeof display_kinds / sizeof display_kinds[0];

}  // namespace host
