/*
 * Feeds single input events to the wait rule and compares each verdict with a table, covering
 * presses, releases, modifiers, lock keys and events that are not keys.
 */
#include "key_wait.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace skald {
namespace {

// The character defaults to 0, which stands for a key that produces no text.
ConsoleInput key(bool down, std::uint16_t vk, char16_t ch = 0) {
  return {.kind = ConsoleInput::Kind::key, .key_down = down, .virtual_key = vk, .character = ch};
}

TEST(KeyWait, WhichEventsEndTheWait) {
  struct Case {
    const char* name;
    ConsoleInput input;
    bool ends;
  };
  // Some rows differ in one field to isolate a rule: a released Alt ends the wait only with a
  // character, and a pressed Shift does so only when it carries one.
  const std::vector<Case> cases = {
      {"letter pressed", key(true, 88, u'x'), true},
      {"letter released", key(false, 88, u'x'), false},
      {"Enter pressed", key(true, 13, u'\r'), true},
      {"Esc pressed", key(true, 27, 0x1B), true},
      {"left arrow pressed", key(true, 37), true},
      {"left arrow released", key(false, 37), false},
      {"F1 pressed", key(true, 112), true},
      {"Delete pressed", key(true, 46), true},
      {"no key code, no character", key(true, 0), true},
      {"Shift pressed", key(true, 16), false},
      {"Ctrl pressed", key(true, 17), false},
      {"Alt pressed", key(true, 18), false},
      {"Alt released", key(false, 18), false},
      {"Alt released with a character", key(false, 18, u'\u00E9'), true},
      {"Caps Lock pressed", key(true, 20), false},
      {"Num Lock pressed", key(true, 144), false},
      {"Scroll Lock pressed", key(true, 145), false},
      {"Shift pressed carrying a character", key(true, 16, u'A'), true},
      {"Shift released", key(false, 16), false},
      {"mouse or focus event", {.kind = ConsoleInput::Kind::other}, false},
      {"no console input", {.kind = ConsoleInput::Kind::no_input}, true},
  };
  for (const Case& c : cases) {
    // The name identifies the failing row, which the two booleans alone could not.
    EXPECT_EQ(input_ends_wait(c.input), c.ends) << c.name;
  }
}

}  // namespace
}  // namespace skald
