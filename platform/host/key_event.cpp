/*
 * Turns a Press into one KeyEvent and carries that event out. program_key first looks up the pair
 * the PC keyboard gives, then key_event changes the kind where the combination is the host's. A
 * host key keeps any pair it has, so deliver can still store it when the host has no action for
 * that key.
 */
#include "platform/host/key_event.h"

#include "platform/doors.h"

namespace host {
namespace {

KeyEvent program_key(const Press& p) {
  KeyEvent e;
  switch (p.kind) {
    case Press::named:
      e.pair = pc_keys::pair_of(p.name);
      e.has_pair = true;
      break;
    case Press::function:
      if (p.number >= 1 && p.number <= 12) {
        e.pair = pc_keys::function_key(p.number);
        e.has_pair = true;
      }
      break;
    case Press::typing: e.has_pair = p.ch && pc_keys::typing_key(p.ch, p.shift, p.ctrl, p.alt, &e.pair); break;
    case Press::character: e.has_pair = pc_keys::pair_for_char(static_cast<unsigned char>(p.ch), &e.pair); break;
    default: break;
  }
  // Without a pair the kind stays none, which deliver counts as handled.
  if (e.has_pair) e.kind = KeyEvent::key;
  return e;
}

}  // namespace

KeyEvent key_event(const Press& p) {
  KeyEvent e = program_key(p);
  e.repeat = p.repeat;
  const bool enter = p.kind == Press::named && p.name == pc_keys::Named::enter;
  if (p.alt && enter) e.kind = KeyEvent::full_screen;
  else if (p.ctrl && p.kind == Press::function && p.number == 12) e.kind = KeyEvent::pace;
  else if (p.kind == Press::print_screen) e.kind = KeyEvent::screenshot;
  else if ((p.ctrl && (p.kind == Press::pause || (p.kind == Press::typing && p.ch == 'c'))) ||
           (p.kind == Press::character && p.ch == 3))
    e = {KeyEvent::brk, {}, false, p.repeat};
  return e;
}

bool deliver(const KeyEvent& e, const HostKeyActions& actions) {
  const std::function<void()>* action = nullptr;
  switch (e.kind) {
    case KeyEvent::none: return true;
    case KeyEvent::brk: machine::raise_break(); return true;
    case KeyEvent::key: break;
    case KeyEvent::pace: action = &actions.pace; break;
    case KeyEvent::full_screen: action = &actions.full_screen; break;
    case KeyEvent::screenshot: action = &actions.screenshot; break;
  }
  if (action && *action) {
    // A repeat skips the action but still returns true, so a held host key does not spill into the
    // program.
    if (!e.repeat) (*action)();
    return true;
  }
  // Reached by program keys and by host keys without an action: Alt+Enter then stores enter's pair
  // (0x1C, 13), while Print Screen has no pair and returns true.
  return !e.has_pair || bios_keyboard_store(e.pair);
}

}  // namespace host
