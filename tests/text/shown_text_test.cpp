// Text from outside as a terminal is sent it, on the console and in messages.
#include <gtest/gtest.h>

#include <string>

#include "text/shown_text.h"

namespace {

// What a terminal is sent of a text: the programs' own texts unchanged, every
// byte a terminal could act on written out, whole UTF-8 characters kept.
TEST(ShownText, ControlCharactersReachATerminalWrittenOut) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"The file card.bmp does not exist.\n", "The file card.bmp does not exist.\n"},
      {"\x1b]2;PWNED\a\x1b[31;7m", "\\x1b]2;PWNED\\x07\\x1b[31;7m"},
      {"tab\there\rcr\x7f", "tab\\x09here\\x0dcr\\x7f"},
      {"gr\xc3\xbc\xc3\x9f \xe2\x96\x80 \xf0\x9f\x98\x80", "gr\xc3\xbc\xc3\x9f \xe2\x96\x80 \xf0\x9f\x98\x80"},
      {"c1 \xc2\x9b"
       "2J and nbsp \xc2\xa0",
       "c1 \\xc2\\x9b2J and nbsp \xc2\xa0"},
      {"bare \x9b"
       "2J",
       "bare \\x9b2J"},
      {"cut \xe2\x96", "cut \\xe2\\x96"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text::shown_on_terminal(c.text), c.shown) << c.text;
}

// Inside a message of one line a name's line break is written out too, so it
// cannot start a line that looks like the program's own; the rest as on the console.
TEST(ShownText, AMessageOfOneLineWritesItsLineBreaksOut) {
  EXPECT_EQ(text::shown_in_line("spin\ncapture lost: \x1b[2J\xc2\x9b.gif"),
            "spin\\x0acapture lost: \\x1b[2J\\xc2\\x9b.gif");
  EXPECT_EQ(text::shown_in_line("gr\xc3\xbc\xc3\x9f"), "gr\xc3\xbc\xc3\x9f");
  // A byte of zero inside a value ends no C string here.
  EXPECT_EQ(text::shown_in_line(std::string("a\0b", 3)), "a\\x00b");
}

// A terminal's title keeps only what a message would show as it is.
TEST(ShownText, ATitleKeepsOnlyWhatPrints) {
  EXPECT_EQ(text::printable_only("a\x1b]2;x\a \xc2\x9b"
                                 "2J \x9b \xe2\x96 gr\xc3\xbc\xc3\x9f\n"),
            "a]2;x 2J   gr\xc3\xbc\xc3\x9f");
}

}  // namespace
