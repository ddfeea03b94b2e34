// The console window's title as the console takes it: UTF-16 ended by NUL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skald {

// UTF-16 for UTF-8 `title` (invalid sequences become U+FFFD, characters above
// U+FFFF surrogate pairs) ending in exactly one NUL: a NUL already in the
// last place is kept, otherwise one is appended. nullopt when a NUL appears
// anywhere before the last place.
std::optional<std::u16string> title_to_utf16(std::string_view title);

}  // namespace skald
