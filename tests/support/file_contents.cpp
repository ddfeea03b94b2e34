/*
 * Moves whole files in binary mode: the byte-span writers recast their data as characters for the
 * string_view writer, and the byte readers convert what read_text returns, so the stream handling
 * sits in one place per direction.
 */
#include "file_contents.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orvane::testing_support {

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so a write that fails at that point still shows in good() below.
  f.close();
  EXPECT_TRUE(f.good()) << "cannot write " << path;
}

void write_file(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void write_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes read_file(const std::filesystem::path& path) {
  const std::string text = read_text(path);
  return Bytes(text.begin(), text.end());
}

std::vector<std::byte> read_std_bytes(const std::filesystem::path& path) {
  const std::string text = read_text(path);
  std::vector<std::byte> out(text.size());
  // std::byte has no implicit conversion from char, so the bytes are cast one at a time.
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<std::byte>(text[i]);
  return out;
}

}  // namespace orvane::testing_support
