#include "text/shown_text.h"

namespace text {
namespace {

// What is not shown as it is is written out as \xHH, or left out where drop is set.
std::string shown(std::string_view text, bool keep_line_breaks, bool drop = false) {
  std::string out;
  out.reserve(text.size());
  const auto hex = [&out, drop](unsigned char b) {
    if (drop) return;
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 15];
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      if ((b < 0x20 && !(b == '\n' && keep_line_breaks)) || b == 0x7F) hex(b);
      else out += static_cast<char>(b);
      ++p;
      continue;
    }
    // A whole UTF-8 character is shown as it is, unless it is one of the C1
    // controls (U+0080 to U+009F), which some terminals act on too.
    const int length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    int whole = length <= end - p ? length : 0;
    for (int i = 1; i < whole; ++i)
      if ((p[i] & 0xC0) != 0x80) whole = 0;
    if (whole && !(b == 0xC2 && p[1] < 0xA0)) {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(whole));
      p += whole;
      continue;
    }
    const int run = whole ? whole : 1;
    for (int i = 0; i < run; ++i) hex(p[i]);
    p += run;
  }
  return out;
}

}  // namespace

std::string shown_on_terminal(std::string_view text) { return shown(text, true); }

std::string shown_in_line(std::string_view text) { return shown(text, false); }

std::string printable_only(std::string_view text) { return shown(text, false, true); }

}  // namespace text
