#include "skald/control_characters.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace skald {
namespace {

TEST(IsControlCharacter, EveryRangeAndItsNeighbours) {
  const std::pair<char32_t, bool> cases[] = {
      {0x0000, true},  {0x001F, true},  {0x0020, false},  {0x007E, false}, {0x007F, true},  {0x0080, true},
      {0x009F, true},  {0x00A0, false}, {0x061B, false},  {0x061C, true},  {0x061D, false}, {0x200D, false},
      {0x200E, true},  {0x200F, true},  {0x2010, false},  {0x2027, false}, {0x2028, true},  {0x2029, true},
      {0x202A, true},  {0x202E, true},  {0x202F, false},  {0x2065, false}, {0x2066, true},  {0x2069, true},
      {0x206A, false}, {0xFFFD, false}, {0x1F600, false},
  };
  for (const auto& [c, expected] : cases) EXPECT_EQ(is_control_character(c), expected) << std::hex << +c;
}

}  // namespace
}  // namespace skald
