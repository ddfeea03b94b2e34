// Which of the two formats that vorn-dump reads a file holds, judged by its
// first bytes and, where they cannot tell, by its name.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "path_names.hpp"
#include "skald/native_text.hpp"

namespace orvane::dump {

enum class FileFormat { vorn, mprt };

// How many of a file's first bytes judge_file_format looks at: the larger of
// the two headers.
inline constexpr std::size_t kJudgedHeadSize = 16;

// The format that the extension of `path`'s file name names: "vorn" or
// "mprt", in upper or lower case (Windows' own names ignore case).
std::optional<FileFormat> format_named_by(skald::NativeStringView path, PathStyle style);

// The format of the file at `path` whose first bytes are `head` (at most
// kJudgedHeadSize; fewer when the file ends before), or the reason that it
// is neither, worded for the user after "FILE: ". The bytes decide: the
// magic, or bytes that begin one of the two magics and then end. Only an
// empty file is judged by its name. A file that ends inside the header of
// its format is refused here, with the header named.
std::expected<FileFormat, std::string> judge_file_format(std::span<const std::byte> head,
                                                         skald::NativeStringView path, PathStyle style);

}  // namespace orvane::dump
