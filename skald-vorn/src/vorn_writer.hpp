// The writing side of one VornFile::write: record sizes computed once per
// write, and the buffered writer that puts header, records and properties
// into a byte sink.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "skald/io_error.hpp"
#include "skald/vorn_file.hpp"
#include "skald/vorn_node.hpp"

namespace skald::detail {

struct VornShape;

// Takes all of the bytes or fails; the file, or a vector for to_bytes().
using VornSink = std::function<IoResult<void>(std::span<const std::byte>)>;

// The record size of `root` and of every node below it, in the order in which
// their records are written (pre-order), in wrapping 32-bit arithmetic.
// `fits` is false when some record reaches 4 GiB, which the size field cannot
// hold. One post-order pass, without recursion.
struct VornRecordSizes {
  std::vector<std::uint32_t> sizes;
  bool fits = true;
};
VornRecordSizes vorn_record_sizes(const VornNode& root);

class VornWriter {
 public:
  using Buffer = std::span<std::byte, kVornWriteBufferSize>;

  // Buffers in storage of its own.
  explicit VornWriter(VornSink sink) : VornWriter(std::move(sink), own_buffer_) {}
  // Buffers in `buffer`, which must outlive the writer. Nothing is ever
  // stored past its end (a test puts a guard page there).
  VornWriter(VornSink sink, Buffer buffer) : sink_(std::move(sink)), buffer_(buffer) {}
  VornWriter(const VornWriter&) = delete;
  VornWriter& operator=(const VornWriter&) = delete;

  // Puts `bytes` after everything put so far, through the 8192-byte buffer.
  // The buffer is filled to its end before it is handed to the sink, and
  // whole buffers' worth of a large piece go to the sink directly, so every
  // write but the last covers whole buffers at a multiple of the buffer
  // size: the system then takes whole pages instead of patching partly
  // written ones, which costs half as much again as the writes themselves.
  IoResult<void> put(std::span<const std::byte> bytes);

  // Hands the buffered bytes to the sink.
  IoResult<void> flush();

  // Puts the record of `node` and its whole subtree. `sizes` are the record
  // sizes from vorn_record_sizes(node). Stops at the first failure.
  IoResult<void> write_node(const VornNode& node, std::span<const std::uint32_t> sizes);

  // Puts the 16-byte file header for `root_count` roots.
  IoResult<void> write_header(std::uint32_t root_count);

 private:
  // Put the header of `node`, whose record takes `size` bytes, and the
  // record of `p` of `shape`, through put(): the general paths, where
  // write_node encodes the common pieces in place.
  IoResult<void> put_node_header(const VornNode& node, std::uint32_t size);
  IoResult<void> put_property(const VornProperty& p, const VornShape& shape, const VornRefs& refs);

  VornSink sink_;
  std::array<std::byte, kVornWriteBufferSize> own_buffer_;
  Buffer buffer_;
  std::size_t used_ = 0;
};

}  // namespace skald::detail
