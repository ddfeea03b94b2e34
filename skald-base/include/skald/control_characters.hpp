// The characters that text from outside (file names, strings read from files)
// must not carry raw to a terminal.
#pragma once

namespace skald {

// True for a code point that a terminal obeys, that reorders or breaks the
// text around it, or that shows as nothing, rather than as a glyph of its
// own: the C0 controls (U+0000 to U+001F), DEL, the C1 controls (U+0080 to
// U+009F), the line and paragraph separators (U+2028, U+2029), the
// interlinear annotation characters (U+FFF9 to U+FFFB) and every default
// ignorable code point of Unicode (the bidirectional controls, zero-width
// spaces, U+FEFF, U+00AD, the Hangul fillers, the tag characters, ...), except
// the zero-width non-joiner and joiner (U+200C, U+200D) and the variation
// selectors (U+FE00 to U+FE0F, U+E0100 to U+E01EF), which real names are
// written with. Text shown with these replaced cannot pass for other text.
bool is_control_character(char32_t c);

}  // namespace skald
