#include "path_names.hpp"

#include <algorithm>

#include "skald/control_characters.hpp"
#include "skald/utf8.hpp"

namespace orvane {
namespace {

template <class Char>
bool is_separator(Char c, PathStyle style) {
  return c == Char('/') || (style == PathStyle::windows && c == Char('\\'));
}

template <class Char>
bool is_drive_letter(Char c) {
  return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
}

// Index just past the component that begins at `pos` (at the next separator
// or the end).
template <class Char>
std::size_t component_end(std::basic_string_view<Char> path, std::size_t pos, PathStyle style) {
  while (pos < path.size() && !is_separator(path[pos], style)) ++pos;
  return pos;
}

template <class Char>
bool starts_with_ascii(std::basic_string_view<Char> text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    Char c = text[i];
    Char p = Char(prefix[i]);
    if (c >= Char('a') && c <= Char('z')) c = Char(c - Char('a') + Char('A'));
    if (c != p) return false;
  }
  return true;
}

// Length of the part of a Windows path that can never be a file name: a
// drive ("D:"), a UNC share ("\\server\share"), a device or verbatim prefix
// with what it names ("\\?\C:", "\\?\UNC\server\share", "\\.\pipe"), or
// leading separators.
template <class Char>
std::size_t windows_root_length(std::basic_string_view<Char> path) {
  constexpr PathStyle w = PathStyle::windows;
  const std::size_t n = path.size();
  if (n >= 2 && is_drive_letter(path[0]) && path[1] == Char(':')) return 2;
  if (n >= 2 && is_separator(path[0], w) && is_separator(path[1], w)) {
    std::size_t pos = 2;
    // "\\?\" and "\\.\": the verbatim and device namespaces.
    if (n >= 4 && (path[2] == Char('?') || path[2] == Char('.')) && is_separator(path[3], w)) {
      pos = 4;
      if (starts_with_ascii(path.substr(pos), "UNC") && (n == pos + 3 || is_separator(path[pos + 3], w))) {
        pos = std::min(n, pos + 4);
      } else {
        // The drive, volume or device that the prefix names.
        return component_end(path, pos, w);
      }
    }
    // Server and share.
    pos = component_end(path, pos, w);
    if (pos < n) pos = component_end(path, pos + 1, w);
    return pos;
  }
  // "\??\" as the native object manager spells the verbatim prefix.
  if (n >= 4 && is_separator(path[0], w) && path[1] == Char('?') && path[2] == Char('?') &&
      is_separator(path[3], w)) {
    return component_end(path, 4, w);
  }
  return 0;
}

}  // namespace

template <class Char>
std::optional<std::basic_string_view<Char>> path_file_name(std::basic_string_view<Char> path,
                                                           PathStyle style) {
  const std::size_t root = style == PathStyle::windows ? windows_root_length(path) : 0;
  // Walk back over trailing separators and "." components.
  std::size_t end = path.size();
  for (;;) {
    while (end > root && is_separator(path[end - 1], style)) --end;
    if (end == root) return std::nullopt;
    std::size_t begin = end;
    while (begin > root && !is_separator(path[begin - 1], style)) --begin;
    auto name = path.substr(begin, end - begin);
    if (name.size() == 1 && name[0] == Char('.')) {
      end = begin;
      continue;
    }
    if (name.size() == 2 && name[0] == Char('.') && name[1] == Char('.')) return std::nullopt;
    return name;
  }
}

template <class Char>
std::optional<std::basic_string_view<Char>> file_name_extension(std::basic_string_view<Char> file_name) {
  const auto dot = file_name.rfind(Char('.'));
  if (dot == std::basic_string_view<Char>::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

template <class Char>
bool has_mprt_extension(std::basic_string_view<Char> path, PathStyle style) {
  const auto name = path_file_name(path, style);
  if (!name) return false;
  const auto extension = file_name_extension(*name);
  if (!extension || extension->size() != 4) return false;
  constexpr std::string_view mprt = "mprt";
  for (std::size_t i = 0; i < 4; ++i) {
    if ((*extension)[i] != Char(mprt[i])) return false;
  }
  return true;
}

std::string printable_text(std::string_view text) {
  // Printable ASCII, most names, shows as it is.
  if (std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7F; })) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const skald::Utf8Decoded d = skald::decode_utf8(text.substr(pos));
    if (!d.valid || skald::is_control_character(d.code_point)) {
      skald::append_utf8(out, U'\uFFFD');
    } else {
      out.append(text.substr(pos, d.length));
    }
    pos += d.length;
  }
  return out;
}

std::string display_name(skald::NativeStringView path, PathStyle style) {
  const auto name = path_file_name(path, style);
  if (!name) return {};
  return printable_text(skald::native_to_utf8(*name));
}

// NOLINTBEGIN(bugprone-macro-parentheses): Char is a type, parentheses cannot go around it.
#define ORVANE_INSTANTIATE_PATH_NAMES(Char)                                                               \
  template std::optional<std::basic_string_view<Char>> path_file_name(std::basic_string_view<Char>,       \
                                                                      PathStyle);                         \
  template std::optional<std::basic_string_view<Char>> file_name_extension(std::basic_string_view<Char>); \
  template bool has_mprt_extension(std::basic_string_view<Char>, PathStyle);

ORVANE_INSTANTIATE_PATH_NAMES(char)
ORVANE_INSTANTIATE_PATH_NAMES(char16_t)
ORVANE_INSTANTIATE_PATH_NAMES(wchar_t)

#undef ORVANE_INSTANTIATE_PATH_NAMES
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace orvane
