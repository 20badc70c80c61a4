// The page's keyboard events as the PC keyboard reports them: a KeyboardEvent's
// `code` (the key's place, whatever the desktop's layout) and its modifiers become
// the same (scan code, character) pairs the window gives.
#pragma once

#include "platform/pc_types.h"

namespace host {

enum class PageKey { none, key, brk, pace };

// Ctrl+C and Ctrl+Pause are the break; Ctrl+F12 changes the machine's pace and is
// never seen by the program, as in the window; keys the PC keyboard has no pair for
// are none.
PageKey page_key(const char* code, bool shift, bool ctrl, bool alt, KeyPair* out);

}  // namespace host
