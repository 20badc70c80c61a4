#include "platform/host/status.h"

#include "text/shown_text.h"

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
// early or move the terminal's cursor, and some terminals act on the C1 controls and
// on bytes that are no whole UTF-8 character too. The program's name comes from
// outside (a link may name it), and so may an engine's.
void append_printable(std::string& out, const char* text) { out += text::printable_only(text); }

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
  out += text::printable_only(title);
  out += "\x07";
  return out;
}

const char* terminal_title_end() { return "\x1b]2;\x07\x1b[23;2t"; }

}  // namespace host
