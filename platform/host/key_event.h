// One vocabulary for every key source (the window, the terminal, the page, the key
// script). A source says which key of the PC keyboard was pressed (a Press, from
// its own names); key_event decides once, for all of them, which presses are the
// host's own keys and which are the program's; deliver hands the event on.
#pragma once

#include <functional>

#include "platform/host/pc_keys.h"
#include "platform/pc_types.h"

namespace host {

// A key of the PC keyboard as pressed, with the modifiers held.
struct Press {
  enum Kind {
    none,
    named,         // one of pc_keys::Named
    function,      // F1..F12
    typing,        // a key that types ch (unshifted, US layout) with the modifiers held
    character,     // the character ch as typed, whatever key it took (a terminal's byte, a script's letter)
    pause,         // Pause/Break
    print_screen,  // Print Screen
  } kind = none;
  pc_keys::Named name = pc_keys::Named::escape;
  int number = 0;  // of the function key
  char ch = 0;
  bool shift = false, ctrl = false, alt = false;
  bool repeat = false;  // held down: the host's own keys act once a press

  static Press of(pc_keys::Named name) { return {named, name}; }
  static Press fkey(int n) { return {function, pc_keys::Named::escape, n}; }
  static Press key(char plain) { return {typing, pc_keys::Named::escape, 0, plain}; }
  static Press typed(char c) { return {character, pc_keys::Named::escape, 0, c}; }
  Press& held(bool with_shift, bool with_ctrl, bool with_alt) {
    shift = with_shift;
    ctrl = with_ctrl;
    alt = with_alt;
    return *this;
  }
};

// What any key source delivers: a pair for the program, the break, or a key the
// host takes itself, which the program never sees. A host key that a host does not
// take (the page has no full screen) gives the program pair instead, where the PC
// keyboard has one (has_pair).
struct KeyEvent {
  enum Kind { none, key, brk, pace, full_screen, screenshot } kind = none;
  KeyPair pair{};
  bool has_pair = false;
  bool repeat = false;
};

// The host keys: Ctrl+C and Ctrl+Pause are the break (so is the character 3, a
// terminal's Ctrl-C), Ctrl+F12 changes the machine's pace, Alt+Enter the window's
// full screen, Print Screen saves the window's picture. Every other press is its
// pair, or none where the PC keyboard has no pair for it.
KeyEvent key_event(const Press& press);

// What a host does with its own keys; an empty one is a key it does not take.
struct HostKeyActions {
  std::function<void()> pace, full_screen, screenshot;
};

// The pair into the BIOS buffer, the break to the machine, a host key to its action
// (once a press, not while it repeats). False only when a pair was lost to a full buffer.
bool deliver(const KeyEvent& event, const HostKeyActions& actions);

}  // namespace host
