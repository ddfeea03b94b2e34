/*
 * Collects text until kFlushSize and passes it on whole; after a failed write, later text is
 * dropped.
 */
#include "dump_output.hpp"

namespace orvane::dump {

void DumpOutput::put(std::string_view text) {
  if (failed_) return;
  buffer_ += text;
  if (buffer_.size() >= kFlushSize) flush();
}

bool DumpOutput::flush() {
  if (!failed_ && !buffer_.empty() && !writer_(buffer_)) failed_ = true;
  buffer_.clear();
  return !failed_;
}

}  // namespace orvane::dump
