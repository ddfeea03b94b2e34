/*
 * Writes straight to the standard error descriptor, carrying on after partial writes and signals
 * but giving up silently on other failures, and aborts the process.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "skald/fatal_stop.hpp"
#include "standard_error.hpp"

namespace skald {

void write_standard_error(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void end_process_now() { std::abort(); }

}  // namespace skald
