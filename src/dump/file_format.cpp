#include "file_format.hpp"

#include <algorithm>
#include <string_view>

#include "dump_format.hpp"
#include "mprt_reader.hpp"
#include "skald/vorn_reader.hpp"

namespace orvane::dump {
namespace {

// How many bytes of a file that is neither format its message shows: enough
// to recognise a text or a known kind of file, short enough for one line.
constexpr std::size_t kShownBytes = 8;

struct Format {
  FileFormat format;
  std::string_view magic;
  std::size_t header_size;
  std::string_view name;
};
constexpr Format kFormats[] = {
    {FileFormat::mprt, kMprtMagic, kMprtHeaderSize, "MPRT"},
    {FileFormat::vorn, skald::kVornMagic, skald::kVornFileHeaderSize, "Vorn"},
};

template <class Char>
bool equals_ascii_ignoring_case(std::basic_string_view<Char> text, std::string_view lower) {
  return std::ranges::equal(text, lower, [](Char c, char l) {
    if (c >= Char('A') && c <= Char('Z')) c = Char(c - Char('A') + Char('a'));
    return c == Char(l);
  });
}

// Whether `head` starts with `magic`, or is all there is of a file that
// stops inside it.
bool begins_with_magic(std::span<const std::byte> head, std::string_view magic) {
  const std::size_t common = std::min(head.size(), magic.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (std::to_integer<char>(head[i]) != magic[i]) return false;
  }
  return true;
}

// The first bytes of `head` as quoted text, with the last character kept
// whole where the head holds the rest of it.
std::string first_bytes(std::span<const std::byte> head) {
  std::size_t shown = std::min(head.size(), kShownBytes);
  while (shown < head.size() && (std::to_integer<unsigned char>(head[shown]) & 0xC0) == 0x80) ++shown;
  const std::string_view text(reinterpret_cast<const char*>(head.data()), shown);
  return quote_text(text);
}

std::string bytes_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

std::optional<FileFormat> format_named_by(skald::NativeStringView path, PathStyle style) {
  const auto name = path_file_name(path, style);
  const auto extension = name ? file_name_extension(*name) : std::nullopt;
  if (!extension) return std::nullopt;
  for (const Format& format : kFormats) {
    // Each format's extension is its magic.
    if (equals_ascii_ignoring_case(*extension, format.magic)) return format.format;
  }
  return std::nullopt;
}

std::expected<FileFormat, std::string> judge_file_format(std::span<const std::byte> head,
                                                         skald::NativeStringView path, PathStyle style) {
  const Format* judged = nullptr;
  if (head.empty()) {
    const std::optional<FileFormat> named = format_named_by(path, style);
    for (const Format& format : kFormats) {
      if (named == format.format) judged = &format;
    }
    if (!judged) return std::unexpected("not an MPRT or Vorn file: it is empty");
  } else {
    // Both magics differ in their first byte, so at most one fits.
    for (const Format& format : kFormats) {
      if (begins_with_magic(head, format.magic)) judged = &format;
    }
    if (!judged) return std::unexpected("not an MPRT or Vorn file: it starts with " + first_bytes(head));
  }
  if (head.size() < judged->header_size) {
    const std::string header = std::to_string(judged->header_size) + "-byte header";
    const std::string reason =
        head.empty() ? "the file is empty, shorter than the " + header
                     : "the file ends after " + bytes_text(head.size()) + ", inside the " + header;
    return std::unexpected("not a valid " + std::string(judged->name) + " file: " + reason);
  }
  return judged->format;
}

}  // namespace orvane::dump
