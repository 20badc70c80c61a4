// The page's keyboard events as the PC keyboard reports them: a KeyboardEvent's
// `code` (the key's place, whatever the desktop's layout) and its modifiers become
// the same key of the PC keyboard the window gives (key_event.h decides what it is).
#pragma once

#include "platform/host/key_event.h"

namespace host {

// KeyEvent::none for keys the PC keyboard has no pair for.
KeyEvent page_key(const char* code, bool shift, bool ctrl, bool alt);

}  // namespace host
