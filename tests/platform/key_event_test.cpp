// The host keys, decided once for every source, and their delivery: a host key the
// host takes never reaches the program; one it does not take gives the PC's pair.
#include <gtest/gtest.h>

#include "platform/host/key_event.h"
#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/quiet_host.h"

namespace {

using host::KeyEvent;
using host::Press;
using pc_keys::Named;

TEST(KeyEvent, HostKeysAndTheirFallbackPairs) {
  // has_pair tells whether the event also carries a scan code and character for the program to
  // receive when the host does not act on it.
  struct Case {
    const char* what;
    Press press;
    KeyEvent::Kind kind;
    bool has_pair;
  };
  // The arguments of held are shift, ctrl and alt, in that order. Extra modifiers do not stop a
  // host key: Ctrl+Alt+Enter still means full screen.
  const Case cases[] = {
      {"Alt+Enter", Press::of(Named::enter).held(false, false, true), KeyEvent::full_screen, true},
      {"Ctrl+Alt+Enter", Press::of(Named::enter).held(false, true, true), KeyEvent::full_screen, true},
      {"Ctrl+F12", Press::fkey(12).held(false, true, false), KeyEvent::pace, true},
      {"Ctrl+Shift+F12", Press::fkey(12).held(true, true, false), KeyEvent::pace, true},
      {"Print Screen", {Press::print_screen}, KeyEvent::screenshot, false},
      {"Ctrl+C", Press::key('c').held(false, true, false), KeyEvent::brk, false},
      {"Ctrl+Alt+C", Press::key('c').held(false, true, true), KeyEvent::brk, false},
      {"Ctrl+Pause", Press{Press::pause}.held(false, true, false), KeyEvent::brk, false},
      {"character 3", Press::typed(3), KeyEvent::brk, false},
      {"Pause alone", {Press::pause}, KeyEvent::none, false},
      {"Enter", Press::of(Named::enter), KeyEvent::key, true},
      {"F12", Press::fkey(12), KeyEvent::key, true},
      {"Alt+C", Press::key('c').held(false, false, true), KeyEvent::key, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KeyEvent e = host::key_event(c.press);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.has_pair, c.has_pair);
  }
}

TEST(KeyEvent, DeliveryTakesHostKeysOnceAndGivesTheProgramTheRest) {
  quiet_host();
  bios_keyboard_flush();
  int paced = 0;
  // Only the pace action is set. The two null ones stand for a host that does not take full screen
  // or screenshot keys.
  const host::HostKeyActions takes_pace{[&] { ++paced; }, nullptr, nullptr};

  KeyEvent pace = host::key_event(Press::fkey(12).held(false, true, false));
  EXPECT_TRUE(host::deliver(pace, takes_pace));
  pace.repeat = true;
  // True means the event was dealt with, not that the action ran: the repeat is swallowed without
  // a second call.
  EXPECT_TRUE(host::deliver(pace, takes_pace));
  EXPECT_EQ(paced, 1) << "held down, it acts once";
  EXPECT_FALSE(bios_key_available());

  // Not taken here: Alt+Enter is Enter, Print Screen nothing.
  EXPECT_TRUE(host::deliver(host::key_event(Press::of(Named::enter).held(false, false, true)), takes_pace));
  EXPECT_TRUE(host::deliver(host::key_event({Press::print_screen}), takes_pace));
  KeyPair got{};
  // Given a pointer, this copies the pair and leaves it in the buffer, hence the separate read
  // below. Finding nothing after that read proves that Print Screen stored no pair.
  ASSERT_TRUE(bios_key_available(&got));
  EXPECT_EQ(got.scan, 0x1C);
  EXPECT_EQ(got.ch, 13);
  bios_read_key();
  EXPECT_FALSE(bios_key_available());

  EXPECT_TRUE(host::deliver(host::key_event(Press::key('c').held(false, true, false)), takes_pace));
  // Break is a flag kept apart from the buffer, so both are checked.
  EXPECT_TRUE(machine::take_break());
  EXPECT_FALSE(bios_key_available());

  // A full buffer loses the pair, and says so.
  while (bios_keyboard_free() > 0) bios_keyboard_store({0x1E, 'a'});
  EXPECT_FALSE(host::deliver(host::key_event(Press::typed('b')), {}));
  // The buffer outlives this test, so it is emptied for whichever runs next.
  bios_keyboard_flush();
}

}  // namespace
