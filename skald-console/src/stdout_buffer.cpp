#include "stdout_buffer.hpp"

namespace skald {

IoResult<void> StdoutBuffer::write_through(std::size_t count) {
  if (count == 0) return {};
  // The bytes leave the buffer whatever happens: after a failure the rest of
  // the line is lost, never written twice.
  std::string out = pending_.substr(0, count);
  pending_.erase(0, count);
  return backend_.write_stdout(out);
}

IoResult<void> StdoutBuffer::write(std::string_view bytes) {
  if (!present_) return {};
  const std::size_t old_size = pending_.size();
  pending_ += bytes;
  const std::size_t last_newline = pending_.find_last_of('\n');
  if (last_newline == std::string::npos || last_newline < old_size) return {};
  return write_through(last_newline + 1);
}

IoResult<void> StdoutBuffer::flush() {
  if (!present_) return {};
  return write_through(pending_.size());
}

}  // namespace skald
