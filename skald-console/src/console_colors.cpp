/*
 * Maps a colour through two tables: its value gives a 256-colour index, and that index gives
 * console attribute bits. The attribute update and the non-true-colour palette share this path, so
 * the bits select the entry that holds the same colour. The lookup functions mask their argument
 * to three bits, which keeps them inside the eight-entry tables.
 */
#include "console_colors.hpp"

#include <cstddef>

namespace skald {
namespace {

constexpr std::array<Rgb, 8> kTrueColors = {{
    {243, 68, 54},    // Red
    {39, 155, 212},   // Blue
    {0, 213, 133},    // Green
    {255, 152, 0},    // Orange
    {244, 246, 0},    // Yellow
    {255, 0, 208},    // Pink
    {35, 35, 35},     // Gray
    {255, 255, 255},  // White
}};

// Indexed by colour value: Orange, value 3, has index 1, whose attribute bits are 4 (red).
constexpr std::array<std::uint8_t, 8> kColorIndices = {0, 4, 2, 1, 6, 5, 3, 7};

// Index order black, red, green, yellow, blue, magenta, cyan, white, as
// console bits blue 1, green 2, red 4.
constexpr std::array<std::uint16_t, 8> kIndexAttributeBits = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint16_t kForegroundMask = 0x000F;  // colour bits and intensity
constexpr std::uint16_t kBackgroundMask = 0x00F0;

std::size_t value_of(ConsoleColor color) { return static_cast<std::size_t>(color) & 7; }

}  // namespace

Rgb true_color_of(ConsoleColor color) { return kTrueColors[value_of(color)]; }

std::uint8_t color_index_of(ConsoleColor color) { return kColorIndices[value_of(color)]; }

std::uint16_t attribute_bits_of_index(std::uint8_t index) { return kIndexAttributeBits[index & 7]; }

std::uint16_t apply_spec_to_attributes(std::uint16_t current, const ColorSpec& spec) {
  std::uint16_t result = current & ~kForegroundMask;
  result |= attribute_bits_of_index(color_index_of(spec.foreground));
  if (spec.background) {
    result &= ~kBackgroundMask;
    result |= attribute_bits_of_index(color_index_of(*spec.background)) << 4;
  }
  return result;
}

std::array<std::uint32_t, 8> palette_entries(bool true_color) {
  std::array<std::uint32_t, 8> entries{};
  for (std::size_t value = 0; value < 8; ++value) {
    const auto color = static_cast<ConsoleColor>(value);
    // Both mappings send the eight values to eight different entries, so none stays zero; Yellow,
    // value 4, reaches entry 3 through index 6.
    const std::size_t entry = true_color ? value : attribute_bits_of_index(color_index_of(color));
    entries[entry] = colorref_of(kTrueColors[value]);
  }
  return entries;
}

}  // namespace skald
