/*
 * Converts text between UTF-8, UTF-16 and the platform's native strings. On Windows the native
 * functions go through the UTF-16 converters; elsewhere both directions come down to the same
 * sanitizing call.
 */
#include "native_text.hpp"

#include "skald/utf8.hpp"

namespace orvane {

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    skald::Utf8Decoded d = skald::decode_utf8(text.substr(pos));
    // The loop advances only by this length, so it must be at least 1 even for malformed bytes.
    pos += d.length;
    char32_t cp = d.code_point;
    if (cp >= 0x10000) {
      // U+1F332 leaves 0xF332: the upper bits 0x3C give 0xD83C, the lower ten 0x332 give 0xDF32.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      skald::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      // The low half was consumed with the high one.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // An unpaired surrogate has no UTF-8 form.
      skald::append_utf8(out, U'\uFFFD');
    } else {
      skald::append_utf8(out, unit);
    }
  }
  return out;
}

// Outside a template both branches of an `if constexpr` must compile, so the
// native text type is chosen by the preprocessor.
std::string native_to_utf8(NativeStringView text) {
#ifdef _WIN32
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
#else
  return skald::sanitize_utf8(text);
#endif
}

NativeString utf8_to_native(std::string_view text) {
#ifdef _WIN32
  std::u16string wide = utf8_to_utf16(text);
  return NativeString(wide.begin(), wide.end());
#else
  return skald::sanitize_utf8(text);
#endif
}

}  // namespace orvane
