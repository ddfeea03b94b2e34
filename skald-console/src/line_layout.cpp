/*
 * Turns a label and styled segments into one byte buffer, and separately picks the form that the
 * buffer takes. Each colour spec is set before its text; the builder writes it as escape
 * sequences, records it as a change at a byte offset, or drops it for plain output. The text
 * itself is the same in all three forms.
 */
#include "line_layout.hpp"

#include <string>

#include "skald/utf8.hpp"

namespace skald {
namespace {

void append_sgr_color(std::string& out, bool background, ConsoleColor color, bool true_color) {
  out += background ? "\x1b[48;" : "\x1b[38;";
  if (true_color) {
    const Rgb c = true_color_of(color);
    out += "2;" + std::to_string(c.r) + ';' + std::to_string(c.g) + ';' + std::to_string(c.b);
  } else {
    out += "5;" + std::to_string(color_index_of(color));
  }
  out += 'm';
}

class LineBuilder {
 public:
  LineBuilder(LineForm form, bool true_color) : form_(form), true_color_(true_color) {}

  void set_colors(ColorSpec spec) {
    switch (form_) {
      case LineForm::plain:
        break;
      case LineForm::escape_sequence:
        // Without the reset, a spec that has no background would keep the one before it.
        line_.bytes += "\x1b[0m";
        append_sgr_color(line_.bytes, false, spec.foreground, true_color_);
        if (spec.background) append_sgr_color(line_.bytes, true, *spec.background, true_color_);
        break;
      case LineForm::console_attribute:
        // The offset is in bytes and marks where the new colours begin: for the label Info the
        // first three changes fall at 0, 20 and 22.
        line_.changes.push_back({line_.bytes.size(), spec});
        break;
    }
  }

  void write(std::string_view text) { line_.bytes += text; }
  void pad(std::size_t count) { line_.bytes.append(count, ' '); }

  LineBuffer finish() && { return std::move(line_); }

 private:
  LineForm form_;
  bool true_color_;
  LineBuffer line_;
};

}  // namespace

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(decode_utf8(text).length);
    ++count;
  }
  return count;
}

LineBuffer build_line(std::string_view label, std::span<const StyledSegment> segments, bool newline,
                      LineForm form, bool true_color) {
  LineBuilder line(form, true_color);
  line.set_colors({ConsoleColor::Blue, ConsoleColor::Gray});
  line.write("[");
  line.write(label);
  line.write("]");
  // Characters are counted, not bytes, so a two-byte letter counts once. The comparison below
  // keeps a long label from wrapping the unsigned subtraction.
  const std::size_t block = count_characters(label) + 2;
  if (block < kLabelBlockWidth) line.pad(kLabelBlockWidth - block);
  line.set_colors({ConsoleColor::White, std::nullopt});
  line.write(": ");
  for (const StyledSegment& segment : segments) {
    line.set_colors({segment.foreground, segment.background});
    line.write(segment.text);
  }
  line.set_colors({ConsoleColor::White, std::nullopt});
  if (newline) line.write("\n");
  return std::move(line).finish();
}

LineForm choose_line_form(const FormInputs& in) {
  if (in.term_set && in.term == "dumb") return LineForm::plain;
  if (in.no_color_set) return LineForm::plain;
  if (!in.has_console_handle) return LineForm::escape_sequence;
  // Only a kept console handle gets here; a TERM such as xterm-256color selects escapes, while
  // cygwin, an unset or an invalid value falls through to attributes.
  if (in.term_set && in.term_valid_unicode && in.term != "dumb" && in.term != "cygwin") {
    return LineForm::escape_sequence;
  }
  return LineForm::console_attribute;
}

}  // namespace skald
