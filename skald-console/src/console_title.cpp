/*
 * Converts a title before searching it, so the NUL test runs on the same UTF-16 units that are
 * returned.
 */
#include "console_title.hpp"

#include "skald/utf16.hpp"

namespace skald {

std::optional<std::u16string> title_to_utf16(std::string_view title) {
  std::u16string units = utf8_to_utf16(title);
  const std::size_t nul = units.find(u'\0');
  if (nul != std::u16string::npos && nul + 1 != units.size()) return std::nullopt;
  if (nul == std::u16string::npos) units.push_back(u'\0');
  return units;
}

}  // namespace skald
