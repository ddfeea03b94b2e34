/*
 * Checks the event's kind first, then the key's direction, then its character, and consults the
 * table of modifier and lock keys only when there is no character.
 */
#include "key_wait.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace skald {
namespace {

constexpr std::uint16_t kAltKey = 18;  // VK_MENU
// VK_SHIFT, VK_CONTROL, VK_MENU, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL.
constexpr std::array<std::uint16_t, 6> kKeysThatKeepWaiting = {16, 17, 18, 20, 144, 145};

}  // namespace

bool input_ends_wait(const ConsoleInput& input) {
  switch (input.kind) {
    case ConsoleInput::Kind::no_input:
      return true;
    case ConsoleInput::Kind::other:
      return false;
    case ConsoleInput::Kind::key:
      break;
  }
  // A released Alt goes on to the next tests because a character typed by its numeric code arrives
  // then.
  if (!input.key_down && input.virtual_key != kAltKey) return false;
  if (input.character != 0) return true;
  return std::ranges::find(kKeysThatKeepWaiting, input.virtual_key) == kKeysThatKeepWaiting.end();
}

}  // namespace skald
