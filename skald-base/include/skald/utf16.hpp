// UTF-16, the text of Windows' wide functions, and its conversions to and
// from UTF-8.
//
// Text that has no counterpart in the other encoding (an unpaired surrogate
// in UTF-16, an invalid sequence in UTF-8) is treated by one of two rules,
// chosen by the caller with the function:
// - lossy, for text that is shown (console lines, titles, error messages,
//   environment values): each such piece becomes one U+FFFD, and the result
//   is always valid Unicode;
// - exact, for names that must come back unchanged: an unpaired surrogate is
//   carried as the three-byte sequence of its value (the generalised UTF-8
//   known as WTF-8), so that UTF-16 -> WTF-8 -> UTF-16 is the identity.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace skald {

struct Utf16Decoded {
  char32_t code_point;  // U+FFFD when `valid` is false
  std::size_t length;   // units consumed: 1, or 2 for a surrogate pair
  bool valid;           // false for an unpaired surrogate
};

// Decodes the code point at the start of `text`: a surrogate pair gives the
// code point above U+FFFF, a surrogate without its partner is invalid and
// consumes one unit. Requires: `text` not empty.
Utf16Decoded decode_utf16(std::u16string_view text);

// The one or two UTF-16 units of `code_point`.
struct Utf16Units {
  char16_t units[2];
  std::size_t size;
  std::u16string_view view() const { return {units, size}; }
};

// Encodes `code_point`: one unit up to U+FFFF (a surrogate value gives that
// lone unit), a surrogate pair above. Requires: at most U+10FFFF.
Utf16Units encode_utf16(char32_t code_point);

// True when `text` holds a surrogate without its partner.
bool has_unpaired_surrogate(std::u16string_view text);

// Lossy: UTF-16 for UTF-8 `text`, each maximal invalid sequence (as
// decode_utf8 counts them) becoming one U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Lossy: UTF-8 for UTF-16 `text`, each unpaired surrogate becoming one U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Exact: WTF-8 for UTF-16 `text`, an unpaired surrogate U+D800 to U+DFFF
// written as ED A0 80 to ED BF BF. Equals utf16_to_utf8 for valid text.
std::string utf16_to_wtf8(std::u16string_view text);

// Exact: UTF-16 for WTF-8 `text`, the inverse of utf16_to_wtf8. A surrogate's
// three-byte sequence gives that unit (a high and a low one in a row join
// into a pair, as they would in UTF-16). nullopt for any other invalid
// sequence.
std::optional<std::u16string> wtf8_to_utf16(std::string_view text);

}  // namespace skald
