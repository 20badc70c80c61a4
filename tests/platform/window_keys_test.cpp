// The window's keys: SDL scan code and modifiers in, PC key pairs out. No window
// or X server is needed; only SDL's key enumerations.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/native/window/window_keys.h"

namespace {

// Checks the mapping from an SDL scan code and a modifier mask to a key event. A row holds the two
// inputs and the scan and character expected back; the first test walks a table of rows, and the
// second feeds keys that must yield an event of kind none. A character of 0 marks a key known by
// its scan code alone, such as an arrow, a function key or a letter with Alt.
struct Case {
  SDL_Scancode key;
  Uint16 modifiers;
  std::uint8_t scan, ch;
};

TEST(WindowKeys, ScanCodeAndShiftStateGiveThePcPair) {
  // Modifiers change the character and leave the scan code alone. Ctrl with a letter gives its
  // place in the alphabet, so Y, the 25th, gives 25; Alt gives 0, even with Shift held. Keypad
  // plus gives '+' with or without Shift, although the main block's key needs Shift for it. F11
  // and F12 are 0x85 and 0x86 and do not run on from F10's 0x44.
  const Case cases[] = {
      {SDL_SCANCODE_A, KMOD_NONE, 0x1E, 'a'},
      {SDL_SCANCODE_A, KMOD_LSHIFT, 0x1E, 'A'},
      {SDL_SCANCODE_Z, KMOD_RSHIFT, 0x2C, 'Z'},
      {SDL_SCANCODE_Y, KMOD_LCTRL, 0x15, 25},
      {SDL_SCANCODE_X, KMOD_LALT, 0x2D, 0},
      {SDL_SCANCODE_X, KMOD_LALT | KMOD_LSHIFT, 0x2D, 0},
      {SDL_SCANCODE_1, KMOD_NONE, 0x02, '1'},
      {SDL_SCANCODE_1, KMOD_LSHIFT, 0x02, '!'},
      {SDL_SCANCODE_0, KMOD_NONE, 0x0B, '0'},
      {SDL_SCANCODE_MINUS, KMOD_NONE, 0x0C, '-'},
      {SDL_SCANCODE_EQUALS, KMOD_NONE, 0x0D, '='},
      {SDL_SCANCODE_EQUALS, KMOD_LSHIFT, 0x0D, '+'},
      {SDL_SCANCODE_LEFTBRACKET, KMOD_NONE, 0x1A, '['},
      {SDL_SCANCODE_RIGHTBRACKET, KMOD_NONE, 0x1B, ']'},
      {SDL_SCANCODE_RIGHTBRACKET, KMOD_LSHIFT, 0x1B, '}'},
      {SDL_SCANCODE_APOSTROPHE, KMOD_LSHIFT, 0x28, '"'},
      {SDL_SCANCODE_GRAVE, KMOD_LSHIFT, 0x29, '~'},
      {SDL_SCANCODE_BACKSLASH, KMOD_NONE, 0x2B, '\\'},
      {SDL_SCANCODE_SLASH, KMOD_LSHIFT, 0x35, '?'},
      {SDL_SCANCODE_SPACE, KMOD_LSHIFT, 0x39, ' '},
      // The keypad's operators type as the main block's keys of their character.
      {SDL_SCANCODE_KP_MINUS, KMOD_NONE, 0x0C, '-'},
      {SDL_SCANCODE_KP_PLUS, KMOD_NONE, 0x0D, '+'},
      {SDL_SCANCODE_KP_PLUS, KMOD_LSHIFT, 0x0D, '+'},
      {SDL_SCANCODE_KP_MULTIPLY, KMOD_NONE, 0x09, '*'},
      {SDL_SCANCODE_KP_DIVIDE, KMOD_NONE, 0x35, '/'},
      {SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x01, 27},
      {SDL_SCANCODE_RETURN, KMOD_NONE, 0x1C, 13},
      {SDL_SCANCODE_KP_ENTER, KMOD_NONE, 0x1C, 13},
      {SDL_SCANCODE_BACKSPACE, KMOD_NONE, 0x0E, 8},
      {SDL_SCANCODE_TAB, KMOD_NONE, 0x0F, 9},
      {SDL_SCANCODE_LEFT, KMOD_NONE, 75, 0},
      {SDL_SCANCODE_RIGHT, KMOD_LSHIFT, 77, 0},
      {SDL_SCANCODE_UP, KMOD_NONE, 72, 0},
      {SDL_SCANCODE_DOWN, KMOD_NONE, 80, 0},
      {SDL_SCANCODE_HOME, KMOD_NONE, 0x47, 0},
      {SDL_SCANCODE_DELETE, KMOD_NONE, 0x53, 0},
      {SDL_SCANCODE_F1, KMOD_NONE, 0x3B, 0},
      {SDL_SCANCODE_F3, KMOD_NONE, 61, 0},
      {SDL_SCANCODE_F10, KMOD_NONE, 0x44, 0},
      {SDL_SCANCODE_F11, KMOD_NONE, 0x85, 0},
      {SDL_SCANCODE_F12, KMOD_NONE, 0x86, 0},
  };
  for (const Case& c : cases) {
    // The rows share the same assertions, so the trace is what tells which one failed.
    SCOPED_TRACE("scan code " + std::to_string(c.key) + " modifiers " + std::to_string(c.modifiers));
    const host::KeyEvent e = host::window_key(c.key, c.modifiers);
    // The pair is compared only once the event is known to be a key; a row that gives another kind
    // ends the test here.
    ASSERT_EQ(e.kind, host::KeyEvent::key);
    EXPECT_EQ(e.pair.scan, c.scan);
    EXPECT_EQ(e.pair.ch, c.ch);
  }
}

TEST(WindowKeys, KeysThePcKeyboardHasNoPairForGiveNothing) {
  // Shift and Ctrl are keys in their own right to SDL, but here they only alter other keys, so
  // pressing one alone must not produce a pair.
  for (SDL_Scancode key : {SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_F13,
                           SDL_SCANCODE_MENU, SDL_SCANCODE_UNKNOWN}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(host::window_key(key, KMOD_NONE).kind, host::KeyEvent::none);
  }
}

}  // namespace
