#include "console_title.hpp"

#include "skald/utf8.hpp"

namespace skald {

std::optional<std::u16string> title_to_utf16(std::string_view title) {
  std::u16string units;
  units.reserve(title.size() + 1);
  while (!title.empty()) {
    const Utf8Decoded d = decode_utf8(title);
    title.remove_prefix(d.length);
    if (d.code_point >= 0x10000) {
      const char32_t v = d.code_point - 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(d.code_point));
    }
  }
  const std::size_t nul = units.find(u'\0');
  if (nul != std::u16string::npos && nul + 1 != units.size()) return std::nullopt;
  if (nul == std::u16string::npos) units.push_back(u'\0');
  return units;
}

}  // namespace skald
