#include "console_colors.hpp"

#include <gtest/gtest.h>

#include <array>

namespace skald {
namespace {

TEST(ConsoleColors, TrueColorPaletteHoldsEachColorAtItsValue) {
  const std::array<std::uint32_t, 8> expected = {0x003644F3, 0x00D49B27, 0x0085D500, 0x000098FF,
                                                 0x0000F6F4, 0x00D000FF, 0x00232323, 0x00FFFFFF};
  EXPECT_EQ(palette_entries(true), expected);
}

TEST(ConsoleColors, AttributePaletteDrawsEveryColorAsItself) {
  // Entry 3 holds Yellow and entry 4 Orange: their attribute bits select them.
  const std::array<std::uint32_t, 8> expected = {0x003644F3, 0x00D49B27, 0x0085D500, 0x0000F6F4,
                                                 0x000098FF, 0x00D000FF, 0x00232323, 0x00FFFFFF};
  const std::array<std::uint32_t, 8> entries = palette_entries(false);
  EXPECT_EQ(entries, expected);
  for (std::uint8_t value = 0; value < 8; ++value) {
    const auto color = static_cast<ConsoleColor>(value);
    EXPECT_EQ(entries[attribute_bits_of_index(color_index_of(color))], colorref_of(true_color_of(color)));
  }
}

TEST(ConsoleColors, AttributesOfEachColor) {
  // Red, Blue, Green, Orange, Yellow, Pink, Gray, White.
  const std::array<std::uint16_t, 8> foreground = {0, 1, 2, 4, 3, 5, 6, 7};
  for (std::uint8_t value = 0; value < 8; ++value) {
    const auto color = static_cast<ConsoleColor>(value);
    EXPECT_EQ(apply_spec_to_attributes(0, {color, std::nullopt}), foreground[value]);
    EXPECT_EQ(apply_spec_to_attributes(0, {ConsoleColor::Red, color}), foreground[value] << 4);
  }
}

TEST(ConsoleColors, AbsentBackgroundKeepsBackgroundBitsAndIntensityIsCleared) {
  // Bright white on bright red, with a grid bit above the colour bits.
  const std::uint16_t current = 0x04CF;
  EXPECT_EQ(apply_spec_to_attributes(current, {ConsoleColor::Blue, std::nullopt}), 0x04C1);
  EXPECT_EQ(apply_spec_to_attributes(current, {ConsoleColor::Blue, ConsoleColor::Gray}), 0x0461);
}

}  // namespace
}  // namespace skald
