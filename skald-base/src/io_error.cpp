/*
 * Builds error values of four kinds and turns them into text. Only the system kind carries a code;
 * the others store 0 and have a fixed phrase.
 */
#include "skald/io_error.hpp"

#include <utility>

#include "system_error_text.hpp"

namespace skald {

IoError IoError::system(std::uint32_t code, std::string detail) {
  return IoError{IoErrorKind::system, code, std::move(detail)};
}

IoError IoError::unexpected_eof(std::string detail) {
  return IoError{IoErrorKind::unexpected_eof, 0, std::move(detail)};
}

IoError IoError::invalid_data(std::string detail) {
  return IoError{IoErrorKind::invalid_data, 0, std::move(detail)};
}

IoError IoError::out_of_memory(std::string detail) {
  return IoError{IoErrorKind::out_of_memory, 0, std::move(detail)};
}

std::string IoError::system_text() const { return system_error_text(code); }

// Puts the detail in brackets after the phrase: invalid_data("bad header") gives "invalid data
// (bad header)". An empty detail adds nothing, not even the brackets.
std::string IoError::message() const {
  std::string text;
  switch (kind) {
    case IoErrorKind::system:
      text = system_error_text(code);
      break;
    case IoErrorKind::unexpected_eof:
      text = "unexpected end of file";
      break;
    case IoErrorKind::invalid_data:
      text = "invalid data";
      break;
    case IoErrorKind::out_of_memory:
      text = "out of memory";
      break;
  }
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

}  // namespace skald
