// A file's whole contents, written or read in one call, in the byte types the
// tests hold them in.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing_support {

using Bytes = std::vector<unsigned char>;

// The same bytes seen as characters, for helpers that take text.
inline std::string_view as_chars(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Replaces the file at `path` with exactly `bytes` (or `text`); a failure to
// write fails the running test.
void write_file(const std::filesystem::path& path, std::span<const unsigned char> bytes);
void write_file(const std::filesystem::path& path, std::span<const std::byte> bytes);
void write_file(const std::filesystem::path& path, std::string_view text);
inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  write_file(path, std::span<const unsigned char>(bytes));
}
inline void write_file(const std::filesystem::path& path, const char* text) {
  write_file(path, std::string_view(text));
}

// The whole file at `path`; empty when it cannot be read (a test compares
// the contents, so a missing file fails there).
Bytes read_file(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);
std::vector<std::byte> read_std_bytes(const std::filesystem::path& path);

}  // namespace orvane::testing_support
