// Small helpers shared by the fuzz targets: a private scratch directory and
// whole-file reads and writes that abort on failure (a failing harness is a
// broken machine, not a finding in the program).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::fuzz {

// A fresh directory for this process, removed when the process exits.
const std::filesystem::path& scratch_directory();

void write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& path);

// The names in `dir`, sorted.
std::vector<std::string> directory_names(const std::filesystem::path& dir);

// Prints `what` and aborts, so that libFuzzer records the input.
[[noreturn]] void finding(std::string_view what);

}  // namespace orvane::fuzz
