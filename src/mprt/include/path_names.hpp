// File names, extensions and display names of the paths given on the command
// line. Two path styles exist: POSIX, where only "/" separates components,
// and Windows, where "\" and "/" both do and a path may begin with a drive
// ("D:") or a UNC or device prefix ("\\server\share", "\\?\C:"). The program
// uses its platform's native style; both are pure text functions, so either
// can be used and tested on any platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "skald/native_text.hpp"

namespace orvane {

enum class PathStyle { posix, windows };

// The last component of `path`: trailing separators and "." components are
// ignored. A path that ends in "..", or is only a root, drive or prefix (or
// empty), has no file name. Instantiated for char (POSIX bytes, or UTF-8),
// char16_t and wchar_t.
template <class Char>
std::optional<std::basic_string_view<Char>> path_file_name(std::basic_string_view<Char> path,
                                                           PathStyle style);

// The text after the last "." of `file_name`, or nullopt when it has no "." or
// its last "." is its first character (".mprt" has no extension,
// "a.mprt." has an empty one).
template <class Char>
std::optional<std::basic_string_view<Char>> file_name_extension(std::basic_string_view<Char> file_name);

// True when the file name of `path` has the extension "mprt", compared as raw
// text: "Level.MPRT" and ".mprt" do not, "a.b.mprt" and "..mprt" do.
template <class Char>
bool has_mprt_extension(std::basic_string_view<Char> path, PathStyle style);

// `text` (UTF-8) safe to show on a terminal: every control character
// (skald::is_control_character: C0, DEL, C1, the line and paragraph
// separators, the bidirectional controls and the other invisible characters)
// becomes U+FFFD, so that a file name can neither drive the user's terminal
// nor make its line read as another name.
// Requires: valid UTF-8.
std::string printable_text(std::string_view text);

// How a path appears in the program's messages: its file name only, as UTF-8
// (each unpaired surrogate or invalid UTF-8 sequence becomes one U+FFFD),
// with control characters shown as U+FFFD. Empty for a path without a file
// name.
std::string display_name(skald::NativeStringView path, PathStyle style);

// The style of the platform the program runs on.
inline constexpr PathStyle native_path_style =
#ifdef _WIN32
    PathStyle::windows;
#else
    PathStyle::posix;
#endif

}  // namespace orvane
