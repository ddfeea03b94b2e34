#include "dropped_files.hpp"

#include <algorithm>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dump_format.hpp"
#include "dump_output.hpp"
#include "file_format.hpp"
#include "skald/found_file.hpp"
#include "skald/replacement_file.hpp"
#include "vorn_dump.hpp"

namespace orvane::dump {
namespace {

using skald::ConsoleColor;
using skald::StyledSegment;

std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out.append(piece);
  return out;
}

std::string in_quotes(std::string_view name) { return concat({"\"", name, "\""}); }

void print(skald::Console& console, std::string_view label, std::string text, ConsoleColor color) {
  const StyledSegment segment{std::move(text), std::nullopt, color};
  console.print_line(label, {&segment, 1}, true);
}

// Writes the page of `file` to `page`. The page is created at its first
// byte, which comes only once the input was read in full, so that an input
// that fails leaves an earlier page as it was; a page that is one of
// `dropped` (sorted), or the file read, is refused and left whole. On
// failure, the text of the file's line.
std::expected<void, std::string> write_page(const skald::NativeString& file,
                                            const std::filesystem::path& page,
                                            std::span<const skald::FileIdentity> dropped) {
  // The files that the page must never be: the dropped ones and the one read.
  std::optional<skald::FileIdentity> read;
  auto untouchable = [&] { return skald::UntouchableFiles{dropped, read}; };
  std::optional<skald::ReplacementFile> output;
  // The page's file, created at its first byte.
  auto opened = [&]() -> skald::IoResult<skald::ReplacementFile*> {
    if (!output) {
      auto created = skald::ReplacementFile::create(page, {.untouchable = untouchable()});
      if (!created) return std::unexpected(std::move(created.error()));
      output.emplace(std::move(*created));
    }
    return &*output;
  };
  std::optional<skald::IoError> write_error;
  DumpOutput out([&](std::string_view text) {
    auto opened_page = opened();
    if (!opened_page) {
      write_error = std::move(opened_page.error());
      return false;
    }
    auto written = (*opened_page)->write_all(std::as_bytes(std::span(text)));
    if (!written) write_error = std::move(written.error());
    return written.has_value();
  });
  auto failed_writing = [&](const skald::IoError& error) {
    std::string reason = escape_text(error.message());
    // A page refused for being a dropped file under another name is worded
    // for what it is: the system's code for the refusal tells a user nothing.
    if (!output) {
      auto found = skald::find_file(page);
      if (found && untouchable().contains(found->identity))
        reason = "it is a dropped file under another name, left as it was";
    }
    return std::unexpected(concat({"\u2022 Failed to write ",
                                   in_quotes(display_name(page.native(), native_path_style)), ": ", reason}));
  };

  auto dumped = dump_html_page(file, out, read);
  if (!dumped) {
    return std::unexpected(concat({"\u2022 Failed to read ", in_quotes(display_name(file, native_path_style)),
                                   ": ", escape_text(dumped.error())}));
  }
  out.flush();
  if (write_error) return failed_writing(*write_error);
  // A page is never empty, so its first bytes have created the file; were
  // one empty, it would be created here, empty.
  auto opened_page = opened();
  if (!opened_page) return failed_writing(opened_page.error());
  if (auto committed = (*opened_page)->commit(); !committed) return failed_writing(committed.error());
  return {};
}

// One file's page and line; false when it got no page.
bool map_file(const skald::NativeString& file, std::span<const skald::FileIdentity> dropped,
              skald::Console& console, const OpenPage& open) {
  const std::optional<skald::NativeString> page =
      has_map_extension(file, native_path_style) ? map_page_path(file, native_path_style) : std::nullopt;
  if (!page) {
    print(console, "Warning",
          concat({"\u2022 Skipped ", in_quotes(display_name(file, native_path_style)),
                  ": only .vorn and .mprt files have a map"}),
          ConsoleColor::Orange);
    return false;
  }
  if (auto written = write_page(file, *page, dropped); !written) {
    print(console, "Error", std::move(written.error()), ConsoleColor::Red);
    return false;
  }
  const std::string page_name = in_quotes(display_name(*page, native_path_style));
  if (auto opened = open(*page); !opened) {
    print(console, "Warning",
          concat({"\u2022 Wrote ", page_name, " but could not open it: ", escape_text(opened.error())}),
          ConsoleColor::Orange);
    return true;
  }
  const StyledSegment line[] = {
      {"\u2022 Wrote and opened ", std::nullopt, ConsoleColor::White},
      {page_name, std::nullopt, ConsoleColor::Green},
  };
  console.print_line("Map", line, true);
  return true;
}

}  // namespace

bool has_map_extension(skald::NativeStringView path, PathStyle style) {
  return format_named_by(path, style).has_value();
}

std::optional<skald::NativeString> map_page_path(skald::NativeStringView input, PathStyle style) {
  const auto name = path_file_name(input, style);
  if (!name) return std::nullopt;
  skald::NativeString page(
      input.substr(0, static_cast<std::size_t>(name->data() + name->size() - input.data())));
  for (const char c : std::string_view(".html")) page += static_cast<skald::NativeString::value_type>(c);
  return page;
}

int run_dropped_files(std::span<const skald::NativeString> files, skald::Console& console,
                      const OpenPage& open) {
  console.initialize("vorn-dump");
  int status = kExitSuccess;
  if (files.empty()) {
    print(console, "Warning",
          "Drop .vorn or .mprt files onto vorn-dump to see their maps, or run it from a command prompt!",
          ConsoleColor::Orange);
    status = kExitUsage;
  }
  // No page may be written over a dropped file, whatever its kind: a page
  // that is a link to one is refused. One without an identity (missing, a
  // folder) is no file that a page could lead to. An earlier page dropped
  // along with its input (a whole folder selected) is that page under its
  // own name, never read: it is replaced as any earlier page is, unless
  // another dropped name leads to it.
  std::vector<std::filesystem::path> pages;
  for (const skald::NativeString& file : files) {
    if (!has_map_extension(file, native_path_style)) continue;
    if (auto page = map_page_path(file, native_path_style))
      pages.push_back(std::filesystem::path(*page).lexically_normal());
  }
  std::vector<skald::FileIdentity> dropped;
  for (const skald::NativeString& file : files) {
    if (std::ranges::find(pages, std::filesystem::path(file).lexically_normal()) != pages.end()) continue;
    auto found = skald::find_file(std::filesystem::path(file));
    if (found && !found->directory) dropped.push_back(found->identity);
  }
  std::ranges::sort(dropped);
  const auto repeated = std::ranges::unique(dropped);
  dropped.erase(repeated.begin(), repeated.end());

  // Each file stands alone: nothing of one reaches the next.
  for (const skald::NativeString& file : files) {
    if (!map_file(file, dropped, console, open)) status = kExitFailure;
  }
  console.pause();
  return status;
}

}  // namespace orvane::dump
