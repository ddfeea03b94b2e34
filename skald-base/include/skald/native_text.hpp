// Conversions between the operating system's text for paths (bytes on POSIX,
// UTF-16 on Windows) and the program's UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace skald {

using NativeString = std::filesystem::path::string_type;
using NativeStringView = std::basic_string_view<std::filesystem::path::value_type>;

// UTF-8 for `text`, to be shown. Every sequence that is not valid Unicode
// becomes one U+FFFD: an unpaired surrogate on Windows, a maximal invalid
// UTF-8 sequence on POSIX.
std::string native_to_utf8(NativeStringView text);

// The native text of UTF-8 `text` (invalid sequences become U+FFFD).
NativeString utf8_to_native(std::string_view text);

}  // namespace skald
