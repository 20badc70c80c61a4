// TWIRL_KEYS: the parser of key scripts and the feeding of the BIOS buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/quiet_host.h"
#include "platform/host/key_script.h"
#include "platform/internal.h"
#include "platform/keyboard.h"

namespace {

using host::KeyScript;
using host::ScriptStep;

// What a parsed step should look like. The trailing defaults let a key be written without a count
// and make an ordinary key press the default event.
struct Expect {
  ScriptStep::Kind kind;
  std::uint8_t scan = 0, ch = 0;
  std::uint64_t count = 0;
  host::KeyEvent::Kind event = host::KeyEvent::key;
};
Expect k(std::uint8_t scan, std::uint8_t ch) { return {ScriptStep::key, scan, ch, 0}; }
// The zeros are placeholders: expect_steps skips the scan code and character when the event is a
// break.
const Expect brk{ScriptStep::key, 0, 0, 0, host::KeyEvent::brk};

// The check is a non-fatal EXPECT because gtest's ASSERT macros need a function returning void.
// After a rejection the caller still gets whatever steps were filled in.
std::vector<ScriptStep> parse_ok(const std::string& text) {
  std::vector<ScriptStep> steps;
  std::string bad;
  EXPECT_TRUE(host::parse_key_script(text, steps, bad)) << "rejected '" << bad << "'";
  return steps;
}

void expect_steps(const std::string& text, const std::vector<Expect>& want) {
  SCOPED_TRACE(text);
  const std::vector<ScriptStep> got = parse_ok(text);
  // Fatal on purpose: the loop below indexes want by got's length, so a longer result would read
  // past its end.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].kind, want[i].kind);
    if (want[i].kind == ScriptStep::key) {
      EXPECT_EQ(got[i].event.kind, want[i].event);
      if (want[i].event == host::KeyEvent::key) {
        EXPECT_EQ(got[i].event.pair.scan, want[i].scan);
        EXPECT_EQ(got[i].event.pair.ch, want[i].ch);
      }
    }
    // Only waits carry a count worth checking; for keys and breaks it is left uncompared.
    if (want[i].kind == ScriptStep::wait_frames || want[i].kind == ScriptStep::wait_ms) {
      EXPECT_EQ(got[i].count, want[i].count);
    }
  }
}

TEST(KeyScriptParse, Names) {
  expect_steps("esc enter space bksp tab left right up down",
               {k(1, 27), k(0x1C, 13), k(0x39, 32), k(0x0E, 8), k(0x0F, 9), k(75, 0), k(77, 0), k(72, 0), k(80, 0)});
  expect_steps("ctrl-c break", {brk, brk});

  std::string fkeys;
  std::vector<Expect> fwant;
  for (int n = 1; n <= 12; ++n) {
    fkeys += " f" + std::to_string(n);
    // F1 to F10 run on from 59 (n = 1) to 68 (n = 10), but F11 and F12 do not continue at 69: they
    // have 0x85 and 0x86.
    fwant.push_back(k(n <= 10 ? 58 + n : (n == 11 ? 0x85 : 0x86), 0));
  }
  expect_steps(fkeys, fwant);

  // Alt+letter: 0 as the character, the letter key's scan code (US layout).
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  // Indexed by the letter's place in the alphabet, so scans[0] = 0x1E is A and scans[25] = 0x2C is
  // Z, the same key code that plain z has below.
  const std::uint8_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                  0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  std::string alts;
  std::vector<Expect> awant;
  for (int i = 0; i < 26; ++i) {
    alts += std::string(" alt-") + letters[i];
    awant.push_back(k(scans[i], 0));
  }
  expect_steps(alts, awant);
}

TEST(KeyScriptParse, SingleCharacters) {
  // Shifted and unshifted characters share a scan code and differ only in ch: z and Z are both
  // 0x2C, = and + both 0x0D. A lone @ is a key, though @ before digits starts a wait.
  expect_steps("z Z = [ 1 ! + ` ~ \\ / ? @",
               {k(0x2C, 'z'), k(0x2C, 'Z'), k(0x0D, '='), k(0x1A, '['), k(0x02, '1'), k(0x02, '!'), k(0x0D, '+'),
                k(0x29, '`'), k(0x29, '~'), k(0x2B, '\\'), k(0x35, '/'), k(0x35, '?'), k(0x03, '@')});
  // Every printable character is some key.
  for (char c = 33; c < 127; ++c) {
    SCOPED_TRACE(c);
    const std::vector<ScriptStep> steps = parse_ok(std::string(1, c));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].kind, ScriptStep::key);
    EXPECT_EQ(steps[0].event.pair.ch, static_cast<std::uint8_t>(c));
    EXPECT_NE(steps[0].event.pair.scan, 0);
  }
}

TEST(KeyScriptParse, WaitsAndBlanks) {
  // A bare number counts frames and an ms suffix makes it milliseconds. @0 still yields a step of
  // its own, and tabs, newlines and CR LF separate tokens as spaces do.
  expect_steps("  @0 @25\t@1500ms\n  f1\r\n@7ms ", {{ScriptStep::wait_frames, 0, 0, 0},
                                                    {ScriptStep::wait_frames, 0, 0, 25},
                                                    {ScriptStep::wait_ms, 0, 0, 1500},
                                                    k(59, 0),
                                                    {ScriptStep::wait_ms, 0, 0, 7}});
  expect_steps("", {});
  expect_steps("   ", {});
}

TEST(KeyScriptParse, UnknownTokenIsNamed) {
  // Near misses of valid tokens: names are case-sensitive, function numbers take no leading zero
  // and stop at 12, waits need digits with no suffix but ms, and bytes outside printable ASCII are
  // no key.
  const char* bad[] = {"f13", "f0", "f01", "alt-1", "alt-",   "alt-A", "@5s", "@ms",
                       "@-1", "@x", "ab",  "ESC",   "ctrl-d", "\x01",  "\xe9"};
  for (const char* token : bad) {
    SCOPED_TRACE(token);
    std::vector<ScriptStep> steps;
    std::string named;
    // Valid tokens on both sides show that exactly the offending token is reported, not the text
    // before or after it.
    EXPECT_FALSE(host::parse_key_script(std::string("z @3 ") + token + " esc", steps, named));
    EXPECT_EQ(named, token);
  }
}

// The keyboard buffer and the pending break outlive a single test, so both are cleared before and
// after each one.
class KeyScriptFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_host();
    bios_keyboard_flush();
    machine::take_break();
  }
  void TearDown() override {
    bios_keyboard_flush();
    machine::take_break();
  }
  // Empties the buffer as it reads, which also makes room for the next feed. Scan codes are
  // dropped, so it suits only keys that have a character.
  static std::string taken() {
    std::string s;
    while (bios_key_available()) s += static_cast<char>(bios_read_key().ch);
    return s;
  }
};

TEST_F(KeyScriptFeed, KeysWaitForTheirFrameOrTime) {
  // Waits count from the script's start, not from the step before: at frame 10 and 100 ms, @5 is
  // already met, so d and e arrive in one feed.
  KeyScript script(parse_ok("a @3 b c @100ms d @5 e"));
  script.feed(0, 0);
  EXPECT_EQ(taken(), "a");
  script.feed(2, 500);  // frames rule @3, whatever the time
  EXPECT_EQ(taken(), "");
  script.feed(3, 50);
  EXPECT_EQ(taken(), "bc");
  script.feed(10, 99);  // frames are past @5 but @100ms comes first
  EXPECT_EQ(taken(), "");
  EXPECT_FALSE(script.done());
  script.feed(10, 100);
  EXPECT_EQ(taken(), "de");
  EXPECT_TRUE(script.done());
  script.feed(1000, 100000);
  EXPECT_EQ(taken(), "");
}

TEST_F(KeyScriptFeed, FullBufferHoldsTheRestBack) {
  // Twenty keys against a buffer of fifteen: a to o go in, and p to t stay in the script rather
  // than being lost.
  KeyScript script(parse_ok("a b c d e f g h i j k l m n o p q r s t"));
  script.feed(0, 0);
  EXPECT_EQ(bios_keyboard_free(), 0);
  EXPECT_FALSE(script.done());
  EXPECT_EQ(taken(), "abcdefghijklmno");
  // The same frame and time as before: the freed room alone lets the script go on.
  script.feed(0, 0);
  EXPECT_TRUE(script.done());
  EXPECT_EQ(taken(), "pqrst");
}

TEST_F(KeyScriptFeed, BreakIsRaisedInItsTurn) {
  KeyScript script(parse_ok("a @2 break b"));
  // Stores a, then stops at @2, so the break behind the wait must not be raised yet.
  script.feed(1, 0);
  EXPECT_FALSE(machine::take_break());
  script.feed(2, 0);
  EXPECT_TRUE(machine::take_break());
  // The break never enters the buffer as a key, and raising it leaves the a stored earlier in
  // place.
  EXPECT_EQ(taken(), "ab");
}

}  // namespace
