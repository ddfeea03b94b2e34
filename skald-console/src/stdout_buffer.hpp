// The process's line-buffered standard output stream: bytes up to the last
// "\n" go out at once, the rest waits for a later newline or a flush.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console_backend.hpp"
#include "skald/io_error.hpp"

namespace skald {

class StdoutBuffer {
 public:
  explicit StdoutBuffer(ConsoleBackend& backend) : backend_(backend) {}

  // Appends `bytes` and writes everything up to and including their last
  // "\n". Without a standard output the bytes are discarded. Requires: the
  // standard output lock is held.
  IoResult<void> write(std::string_view bytes);

  // Writes every buffered byte. Requires: the standard output lock is held.
  IoResult<void> flush();

  // Bytes waiting for a newline or a flush.
  std::string_view pending() const { return pending_; }

 private:
  bool present();
  IoResult<void> write_through(std::size_t count);

  ConsoleBackend& backend_;
  std::optional<bool> present_;  // asked once, at the first write
  std::string pending_;
};

}  // namespace skald
