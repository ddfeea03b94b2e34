#include <cerrno>

#include "desktop_shell.hpp"
#include "skald/io_error.hpp"

namespace orvane::dump {

// A program started from a file manager here runs in a terminal that the
// file manager opened, or with no terminal at all: either way it behaves as
// from a prompt.
bool started_in_own_console() { return false; }

std::expected<void, std::string> open_in_default_program(const std::filesystem::path&) {
  return std::unexpected(skald::IoError::system(ENOTSUP, {}).system_text());
}

}  // namespace orvane::dump
