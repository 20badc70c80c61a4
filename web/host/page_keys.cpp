#include "web/host/page_keys.h"

#include <cstring>

#include "platform/host/pc_keys.h"

namespace host {
namespace {

struct Named {
  const char* code;
  KeyPair pair;
};

constexpr Named named_keys[] = {
    {"Escape", pc_keys::key_escape},
    {"Enter", pc_keys::key_enter},
    {"NumpadEnter", pc_keys::key_enter},
    {"Backspace", pc_keys::key_backspace},
    {"Tab", pc_keys::key_tab},
    {"ArrowUp", pc_keys::key_up},
    {"ArrowDown", pc_keys::key_down},
    {"ArrowLeft", pc_keys::key_left},
    {"ArrowRight", pc_keys::key_right},
    {"Home", {pc_keys::scan_home, 0}},
    {"End", {pc_keys::scan_end, 0}},
    {"PageUp", {pc_keys::scan_page_up, 0}},
    {"PageDown", {pc_keys::scan_page_down, 0}},
    {"Insert", {pc_keys::scan_insert, 0}},
    {"Delete", {pc_keys::scan_delete, 0}},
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
  if (!std::strncmp(code, "Key", 3) && code[3] >= 'A' && code[3] <= 'Z' && !code[4])
    return static_cast<char>(code[3] - 'A' + 'a');
  if (!std::strncmp(code, "Digit", 5) && code[5] >= '0' && code[5] <= '9' && !code[6]) return code[5];
  for (const Typing& t : typing_keys)
    if (!std::strcmp(code, t.code)) return t.plain;
  return 0;
}

}  // namespace

PageKey page_key(const char* code, bool shift, bool ctrl, bool alt, KeyPair* out) {
  if (ctrl && (!std::strcmp(code, "KeyC") || !std::strcmp(code, "Pause"))) return PageKey::brk;
  if (ctrl && !std::strcmp(code, "F12")) return PageKey::pace;
  for (const Named& n : named_keys)
    if (!std::strcmp(code, n.code)) {
      *out = n.pair;
      return PageKey::key;
    }
  if (code[0] == 'F' && code[1] >= '1' && code[1] <= '9') {
    const int n = code[2] ? (code[1] - '0') * 10 + (code[2] - '0') : code[1] - '0';
    if (n >= 1 && n <= 12 && (!code[2] || !code[3])) {
      *out = pc_keys::function_key(n);
      return PageKey::key;
    }
  }
  const char c = plain_char(code);
  return c && pc_keys::typing_key(c, shift, ctrl, alt, out) ? PageKey::key : PageKey::none;
}

}  // namespace host
