// vorn-dump started from the desktop, with files dropped on its icon: the
// map page of each file is written beside it and opened in the browser, the
// console shows one line per file, and a key wait keeps the window open, as
// orvane's does.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "path_names.hpp"
#include "skald/console.hpp"
#include "skald/native_text.hpp"

namespace orvane::dump {

// True when the file name of `path` ends in ".vorn" or ".mprt", in upper or
// lower case (Windows' own names ignore case): the files that have a map.
bool has_map_extension(skald::NativeStringView path, PathStyle style);

// Where the page of `input` goes: beside it, named as the file with ".html"
// appended ("level.mprt" gives "level.mprt.html"). Keeping the whole name
// keeps the pages of distinct files apart (level.mprt, level.vorn and
// level_map.vorn each get their own), and a page can never be taken for, or
// replace, a .vorn or .mprt file. Whatever follows the file name in `input`
// (separators, "." components) is dropped. nullopt for a path without a
// file name.
std::optional<skald::NativeString> map_page_path(skald::NativeStringView input, PathStyle style);

// Opens a written page: open_in_default_program in the program, a recorder
// in tests. Fails with the reason, in words.
using OpenPage = std::function<std::expected<void, std::string>(const std::filesystem::path& page)>;

// Sets up `console` (title "vorn-dump"), then takes every one of `files` as
// a path, in order: a .vorn or .mprt file gets the page that
// `vorn-dump --html FILE` writes, replacing an earlier one as orvane
// replaces its outputs (only once the input was read in full), and the page
// is handed to `open`; each file gets one line, a failure naming the reason
// (a file of another kind is skipped, an invalid one gets no page), and the
// batch goes on. With no files, a line says how to use the program. Ends
// with the key wait. Returns kExitSuccess when every file got its page,
// kExitUsage without files.
int run_dropped_files(std::span<const skald::NativeString> files, skald::Console& console,
                      const OpenPage& open);

}  // namespace orvane::dump
