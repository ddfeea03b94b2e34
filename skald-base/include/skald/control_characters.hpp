// The characters that text from outside (file names, strings read from files)
// must not carry raw to a terminal.
#pragma once

namespace skald {

// True for a code point that a terminal obeys or that reorders or breaks the
// text around it, rather than showing as a glyph of its own: the C0 controls
// (U+0000 to U+001F), DEL, the C1 controls (U+0080 to U+009F), the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069) and the line and paragraph separators (U+2028, U+2029). Text
// shown with these replaced cannot pass for other text.
constexpr bool is_control_character(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace skald
