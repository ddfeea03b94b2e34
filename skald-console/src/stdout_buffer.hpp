// The process's line-buffered standard output stream: bytes up to the last
// "\n" go out at once, the rest waits for a later newline or a flush.
#pragma once

#include <string>
#include <string_view>

#include "console_backend.hpp"
#include "skald/io_error.hpp"

namespace skald {

class StdoutBuffer {
 public:
  // Asks once, now, whether standard output exists: later a file opened by
  // the program could take the place of a closed one.
  explicit StdoutBuffer(ConsoleBackend& backend) : backend_(backend), present_(backend.stdout_present()) {}

  // Appends `bytes` and writes everything up to and including their last
  // "\n". Without a standard output the bytes are discarded. Requires: the
  // standard output lock is held.
  IoResult<void> write(std::string_view bytes);

  // Writes every buffered byte. Requires: the standard output lock is held.
  IoResult<void> flush();

  // Bytes waiting for a newline or a flush.
  std::string_view pending() const { return pending_; }

 private:
  IoResult<void> write_through(std::size_t count);

  ConsoleBackend& backend_;
  bool present_;
  std::string pending_;
};

}  // namespace skald
