#include "platform/host/status.h"

namespace host {
namespace {

const char* pace_words(Pace pace) {
  switch (pace) {
    case Pace::cpu486: return "paced as a 486";
    case Pace::display: return "one pass a displayed frame";
    default: return "unpaced";
  }
}

// A title is one line of text: a control character in it would end the escape
// early or move the terminal's cursor.
void append_printable(std::string& out, const char* text) {
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != 0x7F) out += *p;
  }
}

}  // namespace

std::string status_title(const char* program, const char* engine, const char* filter, Pace pace) {
  std::string title;
  append_printable(title, program ? program : "");
  if (!engine) return title;
  title += " \u00b7 ";
  append_printable(title, engine);
  title += " \u00b7 ";
  append_printable(title, filter ? filter : "no filter");
  title += " \u00b7 ";
  title += pace_words(pace);
  title += " (Ctrl+F12)";
  return title;
}

std::string terminal_title_sequence(const std::string& title, bool first) {
  std::string out = first ? "\x1b[22;2t" : "";
  out += "\x1b]2;";
  for (char c : title)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  out += "\x07";
  return out;
}

const char* terminal_title_end() { return "\x1b]2;\x07\x1b[23;2t"; }

}  // namespace host
