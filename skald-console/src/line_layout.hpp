// One console line in memory: the label block, the separator and the
// segments, with the colour changes between them in one of three forms.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console_colors.hpp"
#include "skald/console.hpp"

namespace skald {

enum class LineForm : std::uint8_t {
  plain,              // colours are dropped
  escape_sequence,    // colours become SGR escape sequences in the bytes
  console_attribute,  // colours are applied as console attributes while printing
};

// A colour change of the console-attribute form: `spec` applies from byte
// `position` of the line on.
struct ColorChange {
  std::size_t position = 0;
  ColorSpec spec;
  friend bool operator==(const ColorChange&, const ColorChange&) = default;
};

struct LineBuffer {
  std::string bytes;
  std::vector<ColorChange> changes;  // only in the console-attribute form
};

// The label block's width in characters; longer blocks are never cut.
inline constexpr std::size_t kLabelBlockWidth = 20;

// The number of Unicode characters of UTF-8 `text`; each invalid sequence
// counts as the one U+FFFD that would replace it.
std::size_t count_characters(std::string_view text);

// Lays out one line: "[label]" padded to 20 characters in Blue on Gray, a
// White ": ", every segment in its colours, a closing White, and "\n" when
// `newline` is set. `true_color` picks true colours over 256-colour indices
// in the escape-sequence form.
LineBuffer build_line(std::string_view label, std::span<const StyledSegment> segments, bool newline,
                      LineForm form, bool true_color);

// The form of a line given TERM, NO_COLOR and whether the writer kept a
// console handle (a console that refused escape-sequence processing).
struct FormInputs {
  bool term_set = false;
  bool term_valid_unicode = false;
  std::string_view term;
  bool no_color_set = false;
  bool has_console_handle = false;
};
LineForm choose_line_form(const FormInputs& inputs);

}  // namespace skald
