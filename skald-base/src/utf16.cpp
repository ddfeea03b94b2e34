/*
 * Converts between UTF-8 and UTF-16 by decoding one code point from the front of a view, appending
 * its other form and dropping the units it used. The lossy conversions put U+FFFD in place of what
 * is invalid, while the WTF-8 pair carries unpaired surrogates through as three-byte sequences and
 * refuses other malformed bytes.
 */
#include "skald/utf16.hpp"

#include "skald/utf8.hpp"

namespace skald {
namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The surrogate whose three-byte sequence starts `text`, if one does: ED,
// then A0 to BF (80 to 9F would be an ordinary character), then 80 to BF.
std::optional<char16_t> encoded_surrogate(std::string_view text) {
  if (text.size() < 3) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(text[0]);
  const auto b1 = static_cast<unsigned char>(text[1]);
  const auto b2 = static_cast<unsigned char>(text[2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || b2 < 0x80 || b2 > 0xBF) return std::nullopt;
  // ED A0 80 gives 0xD000 | (0x20 << 6) | 0 = 0xD800; the accepted range of b1 keeps the result
  // within D800 to DFFF.
  return static_cast<char16_t>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
}

// The UTF-8 of `text`, with `unpaired` writing each unpaired surrogate.
template <class Unpaired>
std::string utf16_to_utf8_with(std::u16string_view text, Unpaired unpaired) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf16Decoded d = decode_utf16(text);
    if (d.valid) {
      append_utf8(out, d.code_point);
    } else {
      // An invalid decode always has length 1, so text[0] is the whole unpaired surrogate.
      unpaired(out, text[0]);
    }
    text.remove_prefix(d.length);
  }
  return out;
}

}  // namespace

// Requires non-empty text, as the first unit is read unchecked; the loops here test for that
// before each call.
Utf16Decoded decode_utf16(std::u16string_view text) {
  const char32_t unit = text[0];
  if (is_high_surrogate(unit) && text.size() > 1 && is_low_surrogate(text[1])) {
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return {0x10000 + ((unit - 0xD800) << 10) + (text[1] - 0xDC00), 2, true};
  }
  if (is_high_surrogate(unit) || is_low_surrogate(unit)) return {U'\uFFFD', 1, false};
  return {unit, 1, true};
}

Utf16Units encode_utf16(char32_t code_point) {
  // A surrogate value passes through as a single unit, since nothing here rejects it.
  if (code_point < 0x10000) return {{static_cast<char16_t>(code_point), 0}, 1};
  const char32_t v = code_point - 0x10000;
  return {{static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))}, 2};
}

bool has_unpaired_surrogate(std::u16string_view text) {
  while (!text.empty()) {
    const Utf16Decoded d = decode_utf16(text);
    if (!d.valid) return true;
    text.remove_prefix(d.length);
  }
  return false;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Decoded d = decode_utf8(text);
    // Invalid bytes decode to U+FFFD with a length of at least 1, so the loop still advances.
    out.append(encode_utf16(d.code_point).view());
    text.remove_prefix(d.length);
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  return utf16_to_utf8_with(text, [](std::string& out, char16_t) { append_utf8(out, U'\uFFFD'); });
}

std::string utf16_to_wtf8(std::u16string_view text) {
  // The unit goes to append_utf8 as if it were a code point, which takes the three-byte branch:
  // D800 becomes ED A0 80.
  return utf16_to_utf8_with(text, [](std::string& out, char16_t unit) { append_utf8(out, unit); });
}

std::optional<std::u16string> wtf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Decoded d = decode_utf8(text);
    if (d.valid) {
      out.append(encode_utf16(d.code_point).view());
      text.remove_prefix(d.length);
    } else if (const std::optional<char16_t> unit = encoded_surrogate(text)) {
      // A high half followed by a low half forms an ordinary pair here, so converting back gives
      // one four-byte sequence instead of the original six bytes.
      out += *unit;
      text.remove_prefix(3);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace skald
