// Keys of the window as the PC keyboard reports them: an SDL scan code (the key's
// place, whatever the desktop's layout) and the modifiers held, to the two-code
// pair of the US layout.
#pragma once

#include <SDL_keycode.h>

#include "platform/pc_types.h"

namespace host {

// False for keys the PC keyboard has no pair for. Keys the host takes itself
// (Alt+Enter, Print Screen, the break) are the window's to catch before this.
bool window_key_pair(SDL_Scancode key, Uint16 modifiers, KeyPair* out);

}  // namespace host
