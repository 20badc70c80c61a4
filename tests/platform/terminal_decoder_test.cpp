// The terminal's escape decoder: byte sequences and gaps in, PC key pairs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/native/terminal.h"

namespace {

using host::EscapeDecoder;
using host::KeyEvent;

constexpr std::uint64_t lone = EscapeDecoder::lone_escape_ms;

struct Code {
  KeyEvent::Kind kind;
  std::uint8_t scan, ch;
  bool operator==(const Code&) const = default;
};
constexpr Code key(std::uint8_t scan, std::uint8_t ch) { return {KeyEvent::key, scan, ch}; }
constexpr Code brk{KeyEvent::brk, 0, 0};
constexpr Code pace{KeyEvent::pace, 0, 0};

void PrintTo(const Code& c, std::ostream* os) {
  if (c.kind == KeyEvent::brk) *os << "break";
  else if (c.kind == KeyEvent::pace) *os << "pace";
  else *os << "(" << int(c.scan) << ", " << int(c.ch) << ")";
}

std::vector<Code> codes(const std::vector<KeyEvent>& keys) {
  std::vector<Code> out;
  for (const KeyEvent& k : keys)
    out.push_back(k.kind == KeyEvent::key ? key(k.pair.scan, k.pair.ch) : Code{k.kind, 0, 0});
  return out;
}

// Feeds the bytes all at one moment, as one read of the terminal delivers them,
// then lets the clock run on past the lone-Escape gap.
std::vector<Code> decode(const std::string& bytes) {
  EscapeDecoder d;
  std::vector<KeyEvent> out;
  for (char b : bytes) d.feed(static_cast<std::uint8_t>(b), 1000, out);
  d.tick(1000, out);
  d.tick(1000 + lone, out);
  return codes(out);
}

struct Case {
  const char* bytes;
  std::vector<Code> want;
};

TEST(EscapeDecoder, SequencesAndCharacters) {
  const Case cases[] = {
      {"\x1b[A", {key(72, 0)}},
      {"\x1b[B", {key(80, 0)}},
      {"\x1b[C", {key(77, 0)}},
      {"\x1b[D", {key(75, 0)}},
      {"\x1bOA", {key(72, 0)}},
      {"\x1bOB", {key(80, 0)}},
      {"\x1bOC", {key(77, 0)}},
      {"\x1bOD", {key(75, 0)}},
      {"\x1b[1;5D", {key(75, 0)}},  // with a modifier, still the arrow
      {"\x1bOP", {key(59, 0)}},     // F1
      {"\x1bOQ", {key(60, 0)}},     // F2
      {"\x1b[13~", {key(61, 0)}},   // F3
      {"\x1b[14~", {key(62, 0)}},
      {"\x1b[15~", {key(63, 0)}},
      {"\x1b[17~", {key(64, 0)}},
      {"\x1b[18~", {key(65, 0)}},
      {"\x1b[19~", {key(66, 0)}},
      {"\x1b[20~", {key(67, 0)}},
      {"\x1b[21~", {key(68, 0)}},      // F10
      {"\x1b[23~", {key(0x85, 0)}},    // F11
      {"\x1b[24~", {key(0x86, 0)}},    // F12
      {"\x1b[24;5~", {pace}},          // Ctrl+F12 is the machine's, never the program's
      {"\x1b[24;6~", {pace}},          // Ctrl+Shift+F12
      {"\x1b[24;2~", {key(0x86, 0)}},  // Shift+F12 stays F12
      {"\x1b[23;5~", {key(0x85, 0)}},  // Ctrl+F11 stays F11
      {"\x1b[[A", {key(59, 0)}},       // the Linux console's F1..F5
      {"\x1b[[C", {key(61, 0)}},
      {"\x1b[[E", {key(63, 0)}},
      {"\x1bx", {key(45, 0)}},  // Alt+X
      {"\x1b"
       "a",
       {key(0x1E, 0)}},
      {"z", {key(0x2C, 'z')}},
      {"Z", {key(0x2C, 'Z')}},
      {"=", {key(0x0D, '=')}},
      {"[", {key(0x1A, '[')}},
      {"3", {key(0x04, '3')}},
      {"\r", {key(0x1C, 13)}},
      {"\x7f", {key(0x0E, 8)}},
      {"\x03", {brk}},
      {"\x1b\x1b", {key(1, 27), key(1, 27)}},
      {"\x1b\x1b[A", {key(1, 27), key(72, 0)}},
      {"\x1b"
       "1",
       {key(1, 27), key(0x02, '1')}},  // Escape, then a key that has no Alt form here
      {"\x1b\x03", {key(1, 27), brk}},
      {"\x1b[Dz", {key(75, 0), key(0x2C, 'z')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(decode(c.bytes), c.want);
  }
}

TEST(EscapeDecoder, LoneEscapeIsToldApartByTheGap) {
  EscapeDecoder d;
  std::vector<KeyEvent> out;
  d.feed(27, 500, out);
  d.tick(500, out);
  d.tick(500 + lone - 1, out);
  EXPECT_TRUE(out.empty()) << "an Escape may still start a sequence";
  d.tick(500 + lone, out);
  EXPECT_EQ(codes(out), (std::vector<Code>{key(1, 27)}));
  d.tick(500 + 10 * lone, out);
  EXPECT_EQ(out.size(), 1u) << "told once";

  // After it, the decoder starts afresh.
  out.clear();
  d.feed('[', 600, out);
  EXPECT_EQ(codes(out), (std::vector<Code>{key(0x1A, '[')}));
}

TEST(EscapeDecoder, SequenceSplitAcrossReads) {
  EscapeDecoder d;
  std::vector<KeyEvent> out;
  std::uint64_t t = 2000;
  for (char b : std::string("\x1b[13~")) {
    d.feed(static_cast<std::uint8_t>(b), t, out);
    d.tick(t, out);  // each byte came in a read of its own
    t += 5;
  }
  d.tick(t + lone, out);
  EXPECT_EQ(codes(out), (std::vector<Code>{key(61, 0)}));
}

// The graphics protocol's answer arriving after the start-up stopped waiting for
// it is no key (its ESC would otherwise end the program); an answer that never ends
// holds the keys after it only for a moment. Alt+_ is no answer: Escape and '_', as
// ESC before any other non-letter, at once.
TEST(EscapeDecoder, AGraphicsAnswerIsPassedOver) {
  EXPECT_EQ(decode("\x1b_Gi=31;OK\x1b\\a"), (std::vector<Code>{key(0x1E, 'a')}));
  EXPECT_EQ(decode("\x1b_Gi=31;ENOTSUPPORTED:\x1bx\x1b\\\x1b[A"), (std::vector<Code>{key(72, 0)}));
  const Code escape = key(0x01, 27), underscore = key(0x0C, '_');
  EXPECT_EQ(decode("\x1b_ab"), (std::vector<Code>{escape, underscore, key(0x1E, 'a'), key(0x30, 'b')}));
  EXPECT_EQ(decode("\x1b_"), (std::vector<Code>{escape, underscore}));
  EscapeDecoder d;
  std::vector<KeyEvent> out;
  for (const char b : std::string("\x1b_Gi=31;OK")) d.feed(static_cast<std::uint8_t>(b), 100, out);
  d.tick(100 + EscapeDecoder::command_string_ms - 1, out);
  EXPECT_TRUE(out.empty());
  d.tick(100 + EscapeDecoder::command_string_ms, out);
  d.feed('c', 100 + EscapeDecoder::command_string_ms, out);
  EXPECT_EQ(codes(out), (std::vector<Code>{key(0x2E, 'c')}));
}

}  // namespace
