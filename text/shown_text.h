// Text that came from outside (a file name, a path, a setting's value) as it may be
// written where a terminal reads it. A terminal acts on control characters: an
// escape sequence in a folder's name could retitle it, recolour it or clear it.
// Every message that shows such text, in the programs and the converter alike,
// goes through here.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Control characters other than the line break, the C1 controls (U+0080 to
// U+009F) and bytes that are not UTF-8 as \xHH; whole UTF-8 characters as they
// are. For the programs' console, whose own texts hold line breaks.
std::string shown_on_terminal(std::string_view text);

// The same with the line break written out too: for a name or a value inside a
// message of one line, which a line break in a name would otherwise split.
std::string shown_in_line(std::string_view text);

// Only what shown_in_line shows as it is, the rest left out: for a terminal's title,
// which holds one short line and has no room for written-out bytes.
std::string printable_only(std::string_view text);

}  // namespace text
