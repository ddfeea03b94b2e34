/*
 * Writes a whole text to standard output or standard error, calling write again after a partial
 * write until nothing is left.
 */
#include <unistd.h>

#include <cerrno>

#include "standard_streams.hpp"

namespace orvane::dump {
namespace {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    // A signal came before any byte was written, so the same text is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool write_standard_output(std::string_view text) { return write_all(STDOUT_FILENO, text); }
bool write_standard_error(std::string_view text) { return write_all(STDERR_FILENO, text); }

}  // namespace orvane::dump
