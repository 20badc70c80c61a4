// The page's keys (a KeyboardEvent's code and modifiers) give what the window gives
// for the same key, the host's own keys too: the two tables must not drift apart.
#include <gtest/gtest.h>

#include <string>

#include "platform/native/window/window_keys.h"
#include "web/host/page_keys.h"

namespace {

// Puts each key of a table, under each of five modifier states, through both host::window_key and
// host::page_key and demands equal answers, so a mapping changed on one side alone fails. A table
// row pairs the page's code string with the SDL scancode of the same key, and a key is compared
// only if it has a row. The second test holds page_key to fixed answers instead, which mere
// agreement between the two could not show.
struct SameKey {
  const char* code;
  SDL_Scancode window;
};

constexpr SameKey same_keys[] = {
    {"KeyA", SDL_SCANCODE_A},
    {"KeyC", SDL_SCANCODE_C},
    {"KeyX", SDL_SCANCODE_X},
    {"KeyZ", SDL_SCANCODE_Z},
    {"Digit0", SDL_SCANCODE_0},
    {"Digit1", SDL_SCANCODE_1},
    {"Digit4", SDL_SCANCODE_4},
    {"Minus", SDL_SCANCODE_MINUS},
    {"Equal", SDL_SCANCODE_EQUALS},
    {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
    {"BracketRight", SDL_SCANCODE_RIGHTBRACKET},
    {"Backslash", SDL_SCANCODE_BACKSLASH},
    {"Semicolon", SDL_SCANCODE_SEMICOLON},
    {"Quote", SDL_SCANCODE_APOSTROPHE},
    {"Backquote", SDL_SCANCODE_GRAVE},
    {"Comma", SDL_SCANCODE_COMMA},
    {"Period", SDL_SCANCODE_PERIOD},
    {"Slash", SDL_SCANCODE_SLASH},
    {"Space", SDL_SCANCODE_SPACE},
    {"NumpadSubtract", SDL_SCANCODE_KP_MINUS},
    {"NumpadAdd", SDL_SCANCODE_KP_PLUS},
    {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
    {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
    {"Escape", SDL_SCANCODE_ESCAPE},
    {"Enter", SDL_SCANCODE_RETURN},
    {"NumpadEnter", SDL_SCANCODE_KP_ENTER},
    {"Backspace", SDL_SCANCODE_BACKSPACE},
    {"Tab", SDL_SCANCODE_TAB},
    {"ArrowUp", SDL_SCANCODE_UP},
    {"ArrowDown", SDL_SCANCODE_DOWN},
    {"ArrowLeft", SDL_SCANCODE_LEFT},
    {"ArrowRight", SDL_SCANCODE_RIGHT},
    {"Home", SDL_SCANCODE_HOME},
    {"End", SDL_SCANCODE_END},
    {"PageUp", SDL_SCANCODE_PAGEUP},
    {"PageDown", SDL_SCANCODE_PAGEDOWN},
    {"Insert", SDL_SCANCODE_INSERT},
    {"Delete", SDL_SCANCODE_DELETE},
    {"F1", SDL_SCANCODE_F1},
    {"F3", SDL_SCANCODE_F3},
    {"F9", SDL_SCANCODE_F9},
    {"F10", SDL_SCANCODE_F10},
    {"F11", SDL_SCANCODE_F11},
    {"F12", SDL_SCANCODE_F12},
    {"Pause", SDL_SCANCODE_PAUSE},
    {"PrintScreen", SDL_SCANCODE_PRINTSCREEN},
};

struct Held {
  bool shift, ctrl, alt;
  Uint16 window;
};

// The three flags go to the page and the mask to the window, so both halves of a row must describe
// the same keys held.
constexpr Held held[] = {
    {false, false, false, KMOD_NONE},
    {true, false, false, KMOD_LSHIFT},
    {false, true, false, KMOD_LCTRL},
    {false, false, true, KMOD_LALT},
    {true, false, true, KMOD_LSHIFT | KMOD_LALT},
};

TEST(PageKeys, EveryKeyWithEveryModifierGivesTheWindowsPair) {
  for (const SameKey& k : same_keys) {
    for (const Held& h : held) {
      SCOPED_TRACE(std::string(k.code) + " shift " + std::to_string(h.shift) + " ctrl " + std::to_string(h.ctrl) +
                   " alt " + std::to_string(h.alt));
      const host::KeyEvent window = host::window_key(k.window, h.window);
      const host::KeyEvent page = host::page_key(k.code, h.shift, h.ctrl, h.alt);
      // A differing kind or has_pair ends the whole test, as the pair's bytes mean nothing then;
      // differing bytes are only recorded and the loop goes on.
      ASSERT_EQ(page.kind, window.kind);
      ASSERT_EQ(page.has_pair, window.has_pair);
      // Both sides agree by now that there is no pair, so whatever the field holds is not
      // compared.
      if (!window.has_pair) continue;
      EXPECT_EQ(page.pair.scan, window.pair.scan);
      EXPECT_EQ(page.pair.ch, window.pair.ch);
    }
  }
}

TEST(PageKeys, CtrlCAndCtrlPauseBreakCtrlF12PacesAndUnknownKeysGiveNothing) {
  using host::KeyEvent;
  EXPECT_EQ(host::page_key("KeyC", false, true, false).kind, KeyEvent::brk);
  EXPECT_EQ(host::page_key("Pause", false, true, false).kind, KeyEvent::brk);
  EXPECT_EQ(host::page_key("F12", false, true, false).kind, KeyEvent::pace);
  // Shift held along with Ctrl must still give the pace key.
  EXPECT_EQ(host::page_key("F12", true, true, false).kind, KeyEvent::pace);
  EXPECT_EQ(host::page_key("F12", false, false, false).kind, KeyEvent::key);
  // Near misses of valid codes: a prefix with nothing after it, a character too many, a function
  // key past F12. Pause gives nothing without Ctrl.
  for (const char* code : {"ShiftLeft", "ControlLeft", "MetaLeft", "CapsLock", "F13", "F1x", "F", "Key", "KeyAB",
                           "Digit10", "IntlBackslash", "Pause", ""}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(host::page_key(code, false, false, false).kind, KeyEvent::none);
  }
}

}  // namespace
