// The writing side of one VornFile::write: the buffered writer that puts
// header, records and properties into a byte sink.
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

struct VornTree;
struct VornNodeShape;

// Takes all of the bytes or fails; the file, or a vector for to_bytes().
using VornSink = std::function<IoResult<void>(std::span<const std::byte>)>;

// The size of the record of `root`, a root, with its whole tree: 24 for a
// moved-from root.
std::uint64_t vorn_root_record_size(const VornNode& root);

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

  // Puts the record of `node`, a root, and its whole subtree, each
  // record's size in wrapping 32-bit arithmetic. Stops at the first
  // failure. The nodes still built are sized first, from the deepest up;
  // sealed records hold their sizes, and each is put from its shape's
  // prepared parts and its own values.
  IoResult<void> write_node(const VornNode& node);

  // Puts the 16-byte file header for `root_count` roots.
  IoResult<void> write_header(std::uint32_t root_count);

 private:
  IoResult<void> put_node_header(VornNodeId id, std::uint32_t size, std::uint64_t hash,
                                 std::uint32_t property_count, std::uint32_t child_count);
  IoResult<void> put_property(const VornTreeProperty& p);
  // Puts the `count` sealed records from `at` with their subtrees.
  IoResult<void> write_sealed(const VornTree& tree, VornRunCursor at, std::size_t count);
  // Puts the node's own part of the sealed record at `record`, of `shape`,
  // through put(); returns its sealed bytes.
  IoResult<std::size_t> put_sealed(const VornTree& tree, const VornNodeShape& shape, const std::byte* record);

  // The sealed records still to put at one depth.
  struct Level {
    VornRunCursor at;
    std::size_t left;
  };

  VornSink sink_;
  std::array<std::byte, kVornWriteBufferSize> own_buffer_;
  Buffer buffer_;
  std::size_t used_ = 0;
  std::vector<Level> levels_;
  std::vector<const VornNode*> building_;  // the root and its nodes still built
  std::vector<std::uint64_t> sizes_;       // their record sizes
};

}  // namespace skald::detail
