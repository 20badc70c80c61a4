/*
 * Turns an SDL scan code into a key event in two stages. press_of sorts the key into a Press,
 * trying the named keys first, then F1 to F12, then the character plain_char gives. window_key
 * adds the modifiers and the repeat flag to that Press and hands it to key_event; no state is kept
 * here between calls.
 */
#include "platform/native/window/window_keys.h"


namespace host {
namespace {

// The character a key types on a US layout, unshifted; 0 for keys without one.
// The keypad's operators type their own character.
char plain_char(SDL_Scancode sc) {
  // SDL numbers the letters in a row, so the offset from A gives the character: C is 2 past A and
  // yields 'c'.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<char>('a' + (sc - SDL_SCANCODE_A));
  // SDL places 0 after 9, so this offset cannot produce it and it has its own case below.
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

// A key found in no group, such as a keypad digit or F13, gives a default Press.
Press press_of(SDL_Scancode sc) {
  using pc_keys::Named;
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return Press::of(Named::escape);
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return Press::of(Named::enter);
    case SDL_SCANCODE_BACKSPACE: return Press::of(Named::backspace);
    case SDL_SCANCODE_TAB: return Press::of(Named::tab);
    case SDL_SCANCODE_UP: return Press::of(Named::up);
    case SDL_SCANCODE_DOWN: return Press::of(Named::down);
    case SDL_SCANCODE_LEFT: return Press::of(Named::left);
    case SDL_SCANCODE_RIGHT: return Press::of(Named::right);
    case SDL_SCANCODE_HOME: return Press::of(Named::home);
    case SDL_SCANCODE_END: return Press::of(Named::end);
    case SDL_SCANCODE_PAGEUP: return Press::of(Named::page_up);
    case SDL_SCANCODE_PAGEDOWN: return Press::of(Named::page_down);
    case SDL_SCANCODE_INSERT: return Press::of(Named::insert);
    case SDL_SCANCODE_DELETE: return Press::of(Named::del);
    case SDL_SCANCODE_PAUSE: return {Press::pause};
    case SDL_SCANCODE_PRINTSCREEN: return {Press::print_screen};
    default: break;
  }
  // The offset counts from zero and fkey from one: F5 is 4 past F1, giving 5.
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return Press::fkey(1 + (sc - SDL_SCANCODE_F1));
  if (const char c = plain_char(sc)) return Press::key(c);
  return {};
}

}  // namespace

KeyEvent window_key(SDL_Scancode sc, Uint16 modifiers, bool repeat) {
  Press p = press_of(sc);
  // Each mask covers the left and the right key, so either one counts as held.
  p.held(modifiers & KMOD_SHIFT, modifiers & KMOD_CTRL, modifiers & KMOD_ALT);
  p.repeat = repeat;
  return key_event(p);
}

}  // namespace host
