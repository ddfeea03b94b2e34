// The error value of every file operation in Orvane: the reader, the
// conversion and the writer return it, and callers pass it upward unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace skald {

enum class IoErrorKind : std::uint8_t {
  system,          // the operating system refused; `code` holds its error number
  unexpected_eof,  // the data ended before a complete field
  invalid_data,    // the bytes do not form what was expected
  out_of_memory,   // a buffer sized by the input could not grow
};

struct IoError {
  IoErrorKind kind = IoErrorKind::system;
  // errno on POSIX, GetLastError() on Windows; 0 for the other kinds.
  std::uint32_t code = 0;
  // What was being done or what is wrong ("open", "utf-8 error at byte 3").
  std::string detail;
  // Set when the failure came after an earlier file written in place had
  // already begun to change: that file is now incomplete.
  bool earlier_file_incomplete = false;

  static IoError system(std::uint32_t code, std::string detail);
  static IoError unexpected_eof(std::string detail = {});
  static IoError invalid_data(std::string detail);
  static IoError out_of_memory(std::string detail = {});

  // A one-line English description, for tools and test failures. Orvane
  // itself never shows it to the user.
  std::string message() const;

  // The operating system's own words for `code` ("No such file or
  // directory"), without the detail: for a message that says what was being
  // done in words of its own. Requires: kind is system.
  std::string system_text() const;

  friend bool operator==(const IoError&, const IoError&) = default;
};

template <class T>
using IoResult = std::expected<T, IoError>;

}  // namespace skald
