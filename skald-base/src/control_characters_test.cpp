#include "skald/control_characters.hpp"

#include <gtest/gtest.h>

namespace skald {
namespace {

// The ends of every range, and the code points just outside them.
TEST(IsControlCharacter, EveryRangeAndItsNeighbours) {
  const char32_t controls[] = {
      // C0, DEL, C1.
      0x0000, 0x001F, 0x007F, 0x0080, 0x009F,
      // Soft hyphen, combining grapheme joiner, Arabic letter mark.
      0x00AD, 0x034F, 0x061C,
      // Hangul fillers, Khmer inherent vowels, Mongolian selectors and separator.
      0x115F, 0x1160, 0x17B4, 0x17B5, 0x180B, 0x180F, 0x3164, 0xFFA0,
      // Zero-width space, directional marks, separators, embeddings and
      // overrides, word joiner, invisible operators, isolates, deprecated
      // format characters.
      0x200B, 0x200E, 0x200F, 0x2028, 0x2029, 0x202A, 0x202E, 0x2060, 0x2064, 0x2065, 0x2066, 0x2069, 0x206F,
      // Byte order mark, reserved specials, interlinear annotations.
      0xFEFF, 0xFFF0, 0xFFF8, 0xFFF9, 0xFFFB,
      // Shorthand format controls, musical beams, tags.
      0x1BCA0, 0x1BCA3, 0x1D173, 0x1D17A, 0xE0000, 0xE0001, 0xE0041, 0xE007F, 0xE00FF, 0xE01F0, 0xE0FFF};
  const char32_t others[] = {// The joiners and the variation selectors, which real names need.
                             0x200C, 0x200D, 0xFE00, 0xFE0F, 0xE0100, 0xE01EF,
                             // Letters and symbols.
                             0x00E9, 0x4E00, 0x1F600, 0x10FFFF,
                             // Just outside the ranges above.
                             0x0020, 0x007E, 0x00A0, 0x00AC, 0x00AE, 0x061B, 0x061D, 0x115E, 0x1161, 0x17B6,
                             0x180A, 0x1810, 0x200A, 0x2010, 0x2027, 0x202F, 0x205F, 0x2070, 0xFDFF, 0xFEFE,
                             0xFF00, 0xFFEF, 0xFFFC, 0xFFFD, 0x1BC9F, 0x1BCA4, 0x1D172, 0x1D17B, 0xDFFFF,
                             0xE1000};
  for (char32_t c : controls) EXPECT_TRUE(is_control_character(c)) << std::hex << +c;
  for (char32_t c : others) EXPECT_FALSE(is_control_character(c)) << std::hex << +c;
}

}  // namespace
}  // namespace skald
