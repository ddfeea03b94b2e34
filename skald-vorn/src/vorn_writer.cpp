/*
 * Serialises Vorn trees into a byte sink through one fixed buffer. Nodes still being built are
 * written from their objects, with sizes worked out beforehand; sealed subtrees are written from
 * compact records by walking an explicit stack. Both paths append at used_, so the order of the
 * calls is the order of the output: header first, then each root. The last partial buffer reaches
 * the sink only when the caller ends with flush(). A failing sink ends the call at once.
 */
#include "vorn_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "skald/little_endian.hpp"
#include "vorn_sealed.hpp"
#include "vorn_tree.hpp"

namespace skald::detail {

// A root without a tree takes the bare 24 bytes, which has to agree with the lone header
// write_node() puts for it.
std::uint64_t vorn_root_record_size(const VornNode& root) {
  const VornTree* tree = VornTree::of_node(root);
  return tree != nullptr ? VornSealing::record_size(*tree, root) : 24;
}

IoResult<void> VornWriter::put(std::span<const std::byte> bytes) {
  if (bytes.empty()) return {};  // an empty name or no values: maybe no address either
  // With an 8192-byte buffer, used_ at 8000 and 20000 bytes to put, 192 fill the buffer, 16384 go
  // straight to the sink and 3424 start the next buffer.
  const std::size_t fits = std::min(bytes.size(), buffer_.size() - used_);
  std::memcpy(buffer_.data() + used_, bytes.data(), fits);
  used_ += fits;
  // A piece that ends exactly at the buffer's end leaves it full; the next put() then finds fits
  // at 0 and flushes.
  if (fits == bytes.size()) return {};
  bytes = bytes.subspan(fits);
  // The buffer is full. Whole buffers' worth of what is left go to the sink
  // directly, the rest starts the next buffer.
  if (auto flushed = flush(); !flushed) return flushed;
  if (const std::size_t whole = bytes.size() - bytes.size() % buffer_.size(); whole != 0) {
    if (auto r = sink_(bytes.first(whole)); !r) return r;
    bytes = bytes.subspan(whole);
  }
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return {};
}

IoResult<void> VornWriter::flush() {
  if (used_ == 0) return {};
  std::size_t n = used_;
  // Cleared before the sink runs, so bytes whose write failed are not sent again by a later
  // flush().
  used_ = 0;
  return sink_(std::span(buffer_).first(n));
}

IoResult<void> VornWriter::write_header(std::uint32_t root_count) {
  std::byte head[16];
  std::memcpy(head, "vorn", 4);
  std::byte* at = store_le(head + 4, kVornVersion);
  at = store_le(at, root_count);
  store_le(at, std::uint32_t{0});
  return put(head);
}

IoResult<void> VornWriter::put_node_header(VornNodeId id, std::uint32_t size, std::uint64_t hash,
                                           std::uint32_t property_count, std::uint32_t child_count) {
  // The fields take 4, 4, 8, 4 and 4 bytes. Size and hash lie together at offset 4 and the child
  // count at 20; the sealed paths patch those offsets directly, so the layouts must change
  // together.
  std::byte head[24];
  std::byte* at = store_le(head, static_cast<std::uint32_t>(id));
  at = store_le(at, size);
  at = store_le(at, hash);
  at = store_le(at, property_count);
  store_le(at, child_count);
  return put(head);
}

IoResult<void> VornWriter::put_property(const VornTreeProperty& p) {
  // Type and name length take 2 bytes each and the value count 4; name and encoded values follow
  // without padding.
  std::byte head[8];
  std::byte* at = store_le(head, static_cast<std::uint16_t>(p.type()));
  at = store_le(at, static_cast<std::uint16_t>(p.name().size()));
  store_le(at, static_cast<std::uint32_t>(p.value_count()));
  if (auto r = put(head); !r) return r;
  if (auto r = put(std::as_bytes(std::span(p.name()))); !r) return r;
  return put(p.encoded());
}

IoResult<void> VornWriter::write_node(const VornNode& node) {
  const VornTree* tree = VornTree::of_node(node);
  if (tree == nullptr) return put_node_header(node.identifier(), 24, node.hash(), 0, 0);
  building_.clear();
  // Each node has at most one child still being built, so these nodes form a single chain from the
  // root down.
  for (const VornNode* n = &node; n != nullptr; n = tree->building_child(*n)) building_.push_back(n);
  sizes_.assign(building_.size(), 0);
  std::uint64_t below = 0;
  // Goes from the deepest node up because a record's size includes everything below it. With own
  // parts of 40, 30 and 24 bytes and 100 sealed bytes under the root, the sizes become 194, 54 and
  // 24.
  for (std::size_t i = building_.size(); i-- > 0;) {
    sizes_[i] = VornSealing::own_file_bytes(*tree, *building_[i]) +
                VornSealing::sealed_bytes_of(*building_[i]) + below;
    below = sizes_[i];
  }
  // Each node still built: its header and properties, its sealed children,
  // then the child still built, which the next round puts.
  for (std::size_t i = 0; i < building_.size(); ++i) {
    const VornNode& n = *building_[i];
    if (auto r = put_node_header(n.identifier(), static_cast<std::uint32_t>(sizes_[i]), n.hash(),
                                 VornTree::property_count(n), VornTree::child_count(n));
        !r)
      return r;
    for (const VornTreeProperty p : n.properties())
      if (auto r = put_property(p); !r) return r;
    if (auto r = write_sealed(*tree, VornSealing::first_sealed(tree->arena, n), VornTree::sealed_children(n));
        !r)
      return r;
  }
  return {};
}

// Must give the same bytes as the direct path in write_sealed(), but goes through put(), so a
// record may span several buffers.
IoResult<std::size_t> VornWriter::put_sealed(const VornTree& tree, const VornNodeShape& shape,
                                             const std::byte* record) {
  std::byte head[24];
  // The shape's header holds what its records have in common. Size and hash differ per record, and
  // so does the child count of a kMany node, so these are patched in.
  std::memcpy(head, shape.header, 24);
  std::memcpy(head + 4, record + 4, 12);  // size and hash
  if (shape.form == VornNodeShape::kMany) std::memcpy(head + 20, record + 16, 4);
  if (auto r = put(head); !r) return std::unexpected(r.error());
  const std::byte* v = record + shape.values_at;
  const VornNodeShape::Property* p = tree.node_shapes.properties(shape);
  for (std::uint32_t i = 0; i < shape.property_count; ++i) {
    if (auto r = put({tree.node_shapes.head(p[i]), p[i].head_size}); !r) return std::unexpected(r.error());
    std::size_t n = p[i].fixed_bytes;
    if (p[i].is_string) {
      // The 4-byte length in the record only tells how far the string reaches; it is skipped, not
      // put.
      n = load_le<std::uint32_t>(v);
      v += 4;
    }
    if (auto r = put({v, n}); !r) return std::unexpected(r.error());
    v += n;
  }
  // The cursor moves by this amount, so it has to count the padding after the last value too.
  return VornArena::round_up(static_cast<std::size_t>(v - record));
}

IoResult<void> VornWriter::write_sealed(const VornTree& tree, VornRunCursor at, std::size_t count) {
  if (count == 0) return {};
  const VornNodeShapes& shapes = tree.node_shapes;
  // A stack of levels instead of recursion, so a deep tree does not use up the call stack.
  levels_.clear();
  levels_.push_back({at, count});
  // Records are assembled straight in the buffer while it has room for
  // them, with the free space in locals; one that does not fit goes
  // through put().
  std::byte* const begin = buffer_.data();
  std::byte* const end = begin + buffer_.size();
  // While the loop runs, out is the true position and used_ is stale; they are brought together
  // around put_sealed() and at the end.
  std::byte* out = begin + used_;
  while (!levels_.empty()) {
    Level& top = levels_.back();
    if (top.left == 0) {
      levels_.pop_back();
      continue;
    }
    --top.left;
    const std::byte* record = top.at.at;
    const VornNodeShape& shape = shapes.at(load_le<std::uint32_t>(record));
    // A leaf's own part is its whole record, whose size it holds.
    std::uint64_t own = shape.own_file_bytes;
    if (shape.form == VornNodeShape::kLeaf)
      own = load_le<std::uint32_t>(record + 4);
    else if (shape.has_strings)
      own += VornSealing::string_bytes(shapes, shape, record);
    std::size_t bytes = 0;
    // One test covers the whole own part, so the copies below need no checks. A record that
    // exactly fills the space left still goes this way.
    if (own <= static_cast<std::uint64_t>(end - out)) {
      std::memcpy(out, shape.header, 24);
      std::memcpy(out + 4, record + 4, 12);  // size and hash
      if (shape.form == VornNodeShape::kMany) std::memcpy(out + 20, record + 16, 4);
      out += 24;
      const std::byte* v = record + shape.values_at;
      const VornNodeShape::Property* p = shapes.properties(shape);
      for (std::uint32_t i = 0; i < shape.property_count; ++i) {
        copy_bytes(out, shapes.head(p[i]), p[i].head_size);
        out += p[i].head_size;
        std::size_t n = p[i].fixed_bytes;
        if (p[i].is_string) {
          n = load_le<std::uint32_t>(v);
          v += 4;
        }
        copy_bytes(out, v, n);
        out += n;
        v += n;
      }
      bytes = VornArena::round_up(static_cast<std::size_t>(v - record));
    } else {
      used_ = static_cast<std::size_t>(out - begin);
      auto put = put_sealed(tree, shape, record);
      if (!put) return std::unexpected(put.error());
      // put_sealed() may have flushed, so the position is read back from used_.
      out = begin + used_;
      bytes = *put;
    }
    // Has to come before the push below, which can move the levels in memory and leave top
    // dangling.
    top.at = VornSealing::advance(tree.arena, top.at, bytes);
    if (shape.form == VornNodeShape::kOne) {
      // Counting the child as one more record of this level means a chain of only children never
      // deepens the stack.
      ++top.left;  // its child is the next record
    } else if (shape.form == VornNodeShape::kMany) {
      const VornRunCursor children = VornSealing::cursor_at(tree.arena, load_le<std::uint32_t>(record + 20));
      // The children go on top of the stack, so their subtrees are put before this node's next
      // sibling.
      levels_.push_back({children, load_le<std::uint32_t>(record + 16)});
    }
  }
  used_ = static_cast<std::size_t>(out - begin);
  return {};
}

}  // namespace skald::detail
