// The program's eight colours in each of the forms that reach a console:
// true colour, 256-colour index, console attribute bits and colour-table
// entries.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "skald/console.hpp"

namespace skald {

struct Rgb {
  std::uint8_t r, g, b;
};

// A colour spec as the line writer hands it over: reset, then one foreground
// and an optional background.
struct ColorSpec {
  ConsoleColor foreground = ConsoleColor::White;
  std::optional<ConsoleColor> background;
  friend bool operator==(const ColorSpec&, const ColorSpec&) = default;
};

// The true colour of `color`.
Rgb true_color_of(ConsoleColor color);

// The 256-colour index of `color`. These are the program's own choices, not
// the nearest standard terminal colours.
std::uint8_t color_index_of(ConsoleColor color);

// The console's three colour bits (blue 1, green 2, red 4) that a 256-colour
// index from 0 to 7 selects.
std::uint16_t attribute_bits_of_index(std::uint8_t index);

// `current` with the foreground bits (0-3) and, when `spec` has a background,
// the background bits (4-7) replaced by `spec`'s colours; intensity is
// cleared for each colour set. All other bits stay.
std::uint16_t apply_spec_to_attributes(std::uint16_t current, const ColorSpec& spec);

// A colour as a COLORREF: red in the low byte, then green, then blue.
constexpr std::uint32_t colorref_of(Rgb c) {
  return std::uint32_t{c.r} | (std::uint32_t{c.g} << 8) | (std::uint32_t{c.b} << 16);
}

// What colour-table entries 0 to 7 receive. With `true_color` set, entry i
// holds the true colour of colour value i. Otherwise text is drawn through
// attribute bits, so each entry holds the true colour of the colour whose
// attribute bits select it; every colour then still shows as itself.
std::array<std::uint32_t, 8> palette_entries(bool true_color);

}  // namespace skald
