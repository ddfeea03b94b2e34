// The writing side of one VornFile::write: the buffered writer that puts
// header, records and properties into a byte sink, finding each record's
// size as it writes the record.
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
// hold. One post-order pass, without recursion: for node_size, and for the
// records that the writer cannot size as it writes them.
struct VornRecordSizes {
  std::vector<std::uint32_t> sizes;
  bool fits = true;
};
VornRecordSizes vorn_record_sizes(const VornNode& root);

// The size of the record of `root`, a root, from its tree's sum: 24 for a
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

  // Puts the record of `node` and its whole subtree, each record's size in
  // wrapping 32-bit arithmetic. Stops at the first failure.
  //
  // A root's size is its tree's sum. Every other record is put with its
  // size left open, and filled in once the record is complete, where its
  // header still lies in the buffer; the headers that must be handed over
  // before then are sized by one pass over the outermost one's subtree
  // (vorn_record_sizes), which then gives every size inside it. So no node
  // is sized twice over, and the records of a tree that fits in the buffer
  // around them are sized by writing them alone.
  IoResult<void> write_node(const VornNode& node);

  // Puts the 16-byte file header for `root_count` roots.
  IoResult<void> write_header(std::uint32_t root_count);

 private:
  // Put the header of `node`, whose record takes `size` bytes, and the
  // record of `p` of `shape`, through put(): the general paths, where
  // write_node encodes the common pieces in place.
  IoResult<void> put_node_header(const VornNode& node, std::uint32_t size);
  IoResult<void> put_property(const VornProperty& p, const VornShape& shape, const VornRefs& refs);

  // A record being written: the children still to come, and where its
  // size goes while it is open.
  struct Open {
    const VornNode* node;
    const VornNode* next;  // the next child to write
    std::uint32_t left;    // children still to write
    std::size_t header;    // where its header is in the buffer while its size is open
    std::size_t preorder;  // its place among the records of this write_node
  };
  // Sizes every open record whose header is still in the buffer, before
  // the buffer is handed over.
  void size_open_records();
  // Takes the sizes of every record of `node`'s subtree, the node being
  // the `preorder`th record, the `depth`th open one, and fills in those of
  // the open records in the buffer.
  void size_subtree(const VornNode& node, std::size_t preorder, std::size_t depth);
  // The size of the `preorder`th record from the sizes taken.
  std::uint32_t taken_size(std::size_t preorder) const { return taken_[preorder - taken_from_]; }
  bool sizes_taken() const { return taken_depth_ != kNone; }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  VornSink sink_;
  std::array<std::byte, kVornWriteBufferSize> own_buffer_;
  Buffer buffer_;
  std::size_t used_ = 0;
  std::vector<Open> open_;  // from the outermost record in
  std::size_t sized_ = 0;   // open_[sized_..] have their sizes still open
  // While a subtree is written with sizes taken from one pass: the sizes,
  // the place of its first record, and its depth among the open ones.
  std::vector<std::uint32_t> taken_;
  std::size_t taken_from_ = 0;
  std::size_t taken_depth_ = kNone;
};

}  // namespace skald::detail
