/*
 * Turns the browser's name for a key's place into a PC key press, and that press into the event
 * handed to the machine. The lookup tries the named keys first, then Pause and PrintScreen, the
 * function keys and last the typing keys, matching whole, case-sensitive names. Modifiers take no
 * part in it and are added to the press it finds.
 */
#include "web/host/page_keys.h"

#include <cstring>


namespace host {
namespace {

using pc_keys::Named;

struct NamedCode {
  const char* code;
  Named key;
};

constexpr NamedCode named_keys[] = {
    {"Escape", Named::escape},       {"Enter", Named::enter},    {"NumpadEnter", Named::enter},
    {"Backspace", Named::backspace}, {"Tab", Named::tab},        {"ArrowUp", Named::up},
    {"ArrowDown", Named::down},      {"ArrowLeft", Named::left}, {"ArrowRight", Named::right},
    {"Home", Named::home},           {"End", Named::end},        {"PageUp", Named::page_up},
    {"PageDown", Named::page_down},  {"Insert", Named::insert},  {"Delete", Named::del},
};

struct Typing {
  const char* code;
  char plain;
};

constexpr Typing typing_keys[] = {
    {"Minus", '-'},          {"Equal", '='},     {"BracketLeft", '['},    {"BracketRight", ']'},
    {"Backslash", '\\'},     {"Semicolon", ';'}, {"Quote", '\''},         {"Backquote", '`'},
    {"Comma", ','},          {"Period", '.'},    {"Slash", '/'},          {"Space", ' '},
    {"NumpadSubtract", '-'}, {"NumpadAdd", '+'}, {"NumpadMultiply", '*'}, {"NumpadDivide", '/'},
};

// The character the key types on a US layout without Shift; 0 for keys without one.
char plain_char(const char* code) {
  // The letter is read only once the prefix matches, so a shorter name is not read past its end.
  // KeyA gives 'a'.
  if (!std::strncmp(code, "Key", 3) && code[3] >= 'A' && code[3] <= 'Z' && !code[4])
    return static_cast<char>(code[3] - 'A' + 'a');
  if (!std::strncmp(code, "Digit", 5) && code[5] >= '0' && code[5] <= '9' && !code[6]) return code[5];
  for (const Typing& t : typing_keys)
    if (!std::strcmp(code, t.code)) return t.plain;
  return 0;
}

Press press_of(const char* code) {
  for (const NamedCode& n : named_keys)
    if (!std::strcmp(code, n.code)) return Press::of(n.key);
  if (!std::strcmp(code, "Pause")) return {Press::pause};
  if (!std::strcmp(code, "PrintScreen")) return {Press::print_screen};
  if (code[0] == 'F' && code[1] >= '1' && code[1] <= '9') {
    // F5 ends after one digit and gives 5; F12 gives 1 * 10 + 2 = 12. F13 gives 13, fails the
    // range test and ends as an empty press.
    const int n = code[2] ? (code[1] - '0') * 10 + (code[2] - '0') : code[1] - '0';
    if (n >= 1 && n <= 12 && (!code[2] || !code[3])) return Press::fkey(n);
  }
  const char c = plain_char(code);
  return c ? Press::key(c) : Press{};
}

}  // namespace

KeyEvent page_key(const char* code, bool shift, bool ctrl, bool alt) {
  // Digit2 with Shift goes in as the key '2' with Shift held, not as a shifted character.
  return key_event(press_of(code).held(shift, ctrl, alt));
}

}  // namespace host
