// Buffered text output for vorn-dump: the dump is produced in many small
// pieces and handed on in large ones.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvane::dump {

class DumpOutput {
 public:
  // Takes a piece of complete UTF-8 text; returns false when it could not be
  // written.
  using Writer = std::function<bool(std::string_view)>;

  explicit DumpOutput(Writer writer) : writer_(std::move(writer)) {}

  // Appends `text`, handing the buffer on once it is large. Pieces are never
  // split, so a writer that converts text sees whole UTF-8 sequences. After a
  // failed write, everything is dropped.
  void put(std::string_view text);

  // Hands on whatever is buffered. False when any write has failed.
  bool flush();

  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kFlushSize = std::size_t{64} << 10;
  Writer writer_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace orvane::dump
