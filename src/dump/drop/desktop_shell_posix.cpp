#include <cerrno>

#include "desktop_shell.hpp"

namespace orvane::dump {

// A program started from a file manager here runs in a terminal that the
// file manager opened, or with no terminal at all: either way it behaves as
// from a prompt.
bool started_in_own_console() { return false; }

skald::IoResult<void> open_in_default_program(const std::filesystem::path&) {
  return std::unexpected(skald::IoError::system(ENOTSUP, "open in the default program"));
}

}  // namespace orvane::dump
