// Keys of the window as the PC keyboard reports them: an SDL scan code (the key's
// place, whatever the desktop's layout) and the modifiers held, to the key of the PC
// keyboard (key_event.h decides what it gives).
#pragma once

#include <SDL_keycode.h>

#include "platform/host/key_event.h"

namespace host {

// KeyEvent::none for keys the PC keyboard has no pair for.
KeyEvent window_key(SDL_Scancode key, Uint16 modifiers, bool repeat = false);

}  // namespace host
