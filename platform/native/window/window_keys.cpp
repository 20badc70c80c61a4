#include "platform/native/window/window_keys.h"

#include "platform/host/pc_keys.h"

namespace host {
namespace {

// The character a key types on a US layout, unshifted; 0 for keys without one.
// The keypad's operators type their own character.
char plain_char(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<char>('a' + (sc - SDL_SCANCODE_A));
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<char>('1' + (sc - SDL_SCANCODE_1));
  switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_MINUS: return '-';
    case SDL_SCANCODE_EQUALS: return '=';
    case SDL_SCANCODE_LEFTBRACKET: return '[';
    case SDL_SCANCODE_RIGHTBRACKET: return ']';
    case SDL_SCANCODE_BACKSLASH: return '\\';
    case SDL_SCANCODE_SEMICOLON: return ';';
    case SDL_SCANCODE_APOSTROPHE: return '\'';
    case SDL_SCANCODE_GRAVE: return '`';
    case SDL_SCANCODE_COMMA: return ',';
    case SDL_SCANCODE_PERIOD: return '.';
    case SDL_SCANCODE_SLASH: return '/';
    case SDL_SCANCODE_SPACE: return ' ';
    case SDL_SCANCODE_KP_MINUS: return '-';
    case SDL_SCANCODE_KP_PLUS: return '+';
    case SDL_SCANCODE_KP_MULTIPLY: return '*';
    case SDL_SCANCODE_KP_DIVIDE: return '/';
    default: return 0;
  }
}

}  // namespace

bool window_key_pair(SDL_Scancode sc, Uint16 modifiers, KeyPair* out) {
  using namespace pc_keys;
  const bool shift = modifiers & KMOD_SHIFT, ctrl = modifiers & KMOD_CTRL, alt = modifiers & KMOD_ALT;
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: *out = key_escape; return true;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: *out = key_enter; return true;
    case SDL_SCANCODE_BACKSPACE: *out = key_backspace; return true;
    case SDL_SCANCODE_TAB: *out = key_tab; return true;
    case SDL_SCANCODE_UP: *out = key_up; return true;
    case SDL_SCANCODE_DOWN: *out = key_down; return true;
    case SDL_SCANCODE_LEFT: *out = key_left; return true;
    case SDL_SCANCODE_RIGHT: *out = key_right; return true;
    case SDL_SCANCODE_HOME: *out = {scan_home, 0}; return true;
    case SDL_SCANCODE_END: *out = {scan_end, 0}; return true;
    case SDL_SCANCODE_PAGEUP: *out = {scan_page_up, 0}; return true;
    case SDL_SCANCODE_PAGEDOWN: *out = {scan_page_down, 0}; return true;
    case SDL_SCANCODE_INSERT: *out = {scan_insert, 0}; return true;
    case SDL_SCANCODE_DELETE: *out = {scan_delete, 0}; return true;
    default: break;
  }
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) {
    *out = function_key(1 + (sc - SDL_SCANCODE_F1));
    return true;
  }
  const char c = plain_char(sc);
  return c && typing_key(c, shift, ctrl, alt, out);
}

}  // namespace host
