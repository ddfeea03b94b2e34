// UTF-8 decoding and encoding shared by the reader, the scene library and the
// program's text handling.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace skald {

struct Utf8Decoded {
  char32_t code_point;  // U+FFFD when `valid` is false
  std::size_t length;   // bytes consumed, at least 1
  bool valid;
};

// Decodes the code point at the start of `text`. Requires: `text` not empty.
// An invalid sequence (overlong form, surrogate, above U+10FFFF, truncated or
// stray byte) is reported as invalid, consuming the maximal subpart of an
// ill-formed sequence as Unicode's "substitution of maximal subparts" counts
// it, so that replacing each invalid result by U+FFFD gives the standard
// conversion.
Utf8Decoded decode_utf8(std::string_view text);

// The byte offset of the first invalid sequence of `text`, or nullopt when it
// is valid UTF-8.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

// Appends the UTF-8 encoding of `code_point` to `out`; a surrogate value
// gives its three-byte form, as WTF-8 writes it. Requires: at most U+10FFFF.
void append_utf8(std::string& out, char32_t code_point);

// `text` with every invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);

}  // namespace skald
