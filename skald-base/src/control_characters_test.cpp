#include "skald/control_characters.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace skald {
namespace {

TEST(IsControlCharacter, EveryRangeAndItsNeighbours) {
  const std::pair<char32_t, bool> cases[] = {
      // C0, DEL, C1.
      {0x0000, true}, {0x001F, true}, {0x0020, false}, {0x007E, false}, {0x007F, true}, {0x0080, true},
      {0x009F, true}, {0x00A0, false},
      // Soft hyphen, combining grapheme joiner, Arabic letter mark.
      {0x00AC, false}, {0x00AD, true}, {0x00AE, false}, {0x034F, true}, {0x061B, false}, {0x061C, true},
      {0x061D, false},
      // Hangul fillers, Khmer inherent vowels, Mongolian selectors and separator.
      {0x115E, false}, {0x115F, true}, {0x1160, true}, {0x1161, false}, {0x17B4, true}, {0x17B5, true},
      {0x17B6, false}, {0x180A, false}, {0x180B, true}, {0x180F, true}, {0x1810, false}, {0x3164, true},
      {0xFFA0, true},
      // Zero-width space and marks; the joiners stay.
      {0x200A, false}, {0x200B, true}, {0x200C, false}, {0x200D, false}, {0x200E, true}, {0x200F, true},
      {0x2010, false},
      // Separators, bidirectional embeddings and overrides, word joiner,
      // invisible operators, isolates, deprecated format characters.
      {0x2027, false}, {0x2028, true}, {0x2029, true}, {0x202A, true}, {0x202E, true}, {0x202F, false},
      {0x205F, false}, {0x2060, true}, {0x2064, true}, {0x2065, true}, {0x2066, true}, {0x2069, true},
      {0x206F, true}, {0x2070, false},
      // Variation selectors stay; the byte order mark does not.
      {0xFDFF, false}, {0xFE00, false}, {0xFE0F, false}, {0xFEFE, false}, {0xFEFF, true}, {0xFF00, false},
      // Reserved specials and the interlinear annotation characters.
      {0xFFEF, false}, {0xFFF0, true}, {0xFFF8, true}, {0xFFF9, true}, {0xFFFB, true}, {0xFFFC, false},
      {0xFFFD, false},
      // Shorthand format controls, musical beams.
      {0x1BC9F, false}, {0x1BCA0, true}, {0x1BCA3, true}, {0x1BCA4, false}, {0x1D172, false},
      {0x1D173, true}, {0x1D17A, true}, {0x1D17B, false},
      // Tags, and the supplementary variation selectors among them.
      {0xDFFFF, false}, {0xE0000, true}, {0xE0001, true}, {0xE0041, true}, {0xE007F, true}, {0xE00FF, true},
      {0xE0100, false}, {0xE01EF, false}, {0xE01F0, true}, {0xE0FFF, true}, {0xE1000, false},
      // Ordinary letters and symbols.
      {0x00E9, false}, {0x4E00, false}, {0x1F600, false}, {0x10FFFF, false},
  };
  for (const auto& [c, expected] : cases) EXPECT_EQ(is_control_character(c), expected) << std::hex << +c;
}

}  // namespace
}  // namespace skald
