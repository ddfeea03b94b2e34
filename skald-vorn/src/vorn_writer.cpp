#include "vorn_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "skald/little_endian.hpp"
#include "vorn_property_layout.hpp"
#include "vorn_tree.hpp"

namespace skald::detail {

VornRecordSizes vorn_record_sizes(const VornNode& root) {
  const VornTree* tree = VornTree::of_node(root);
  if (tree == nullptr) return {{24}, true};  // a moved-from root holds nothing
  const VornTree::Records records = tree->records();
  const VornShape* const shapes = tree->intern.shapes();
  struct Frame {
    const VornNode* next;
    std::uint32_t left;
    std::size_t index;    // where this node's size goes
    std::uint64_t total;  // its record so far
  };
  VornRecordSizes result;
  result.sizes.reserve(VornTree::tree_size_hint(root));
  std::vector<Frame> stack;
  // A node's header and properties. Inlined: it runs once per node. The sum
  // starts at the last property, where the list is entered, and goes round.
  auto own_size = [tree, shapes, &records](const VornNode& node) __attribute__((always_inline)) {
    std::uint64_t total = 24;
    std::uint32_t left = VornTree::property_count(node);
    if (left == 0) return total;
    for (const VornProperty* p = &records.last_property(node);; p = &records.next(*p)) {
      total += PropertyLayout::record_size(*p, shapes[PropertyLayout::shape_index(*p)], tree->arena);
      if (--left == 0) return total;
    }
  };
  auto record = [&](std::uint64_t total) {
    if (total > std::numeric_limits<std::uint32_t>::max()) result.fits = false;
    return static_cast<std::uint32_t>(total);
  };
  auto first_child = [&records](const VornNode& node) {
    return VornTree::child_count(node) ? &records.first_child(node) : nullptr;
  };
  stack.push_back({first_child(root), VornTree::child_count(root), 0, own_size(root)});
  result.sizes.push_back(0);
  while (true) {
    Frame& top = stack.back();
    if (top.left > 0) {
      --top.left;
      const VornNode& child = *top.next;
      top.next = &records.next(child);
      const std::uint64_t own = own_size(child);
      if (VornTree::child_count(child) == 0) {
        // Most nodes are leaves, complete at once, without a frame.
        result.sizes.push_back(record(own));
        top.total += own;
      } else {
        stack.push_back(
            {&records.first_child(child), VornTree::child_count(child), result.sizes.size(), own});
        result.sizes.push_back(0);
      }
      continue;
    }
    const std::uint64_t total = top.total;
    result.sizes[top.index] = record(total);
    stack.pop_back();
    if (stack.empty()) break;
    stack.back().total += total;
  }
  return result;
}

std::uint64_t vorn_root_record_size(const VornNode& root) {
  const VornTree* tree = VornTree::of_node(root);
  return tree != nullptr ? tree->record_bytes : 24;
}

IoResult<void> VornWriter::put(std::span<const std::byte> bytes) {
  if (bytes.empty()) return {};  // an empty name or no values: maybe no address either
  const std::size_t fits = std::min(bytes.size(), buffer_.size() - used_);
  std::memcpy(buffer_.data() + used_, bytes.data(), fits);
  used_ += fits;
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
  size_open_records();
  std::size_t n = used_;
  used_ = 0;
  return sink_(std::span(buffer_).first(n));
}

void VornWriter::size_open_records() {
  if (sized_ < open_.size()) size_subtree(*open_[sized_].node, open_[sized_].preorder, sized_);
}

void VornWriter::size_subtree(const VornNode& node, std::size_t preorder, std::size_t depth) {
  taken_ = vorn_record_sizes(node).sizes;
  taken_from_ = preorder;
  taken_depth_ = depth;
  for (std::size_t i = sized_; i < open_.size(); ++i)
    store_le(buffer_.data() + open_[i].header + 4, taken_size(open_[i].preorder));
  sized_ = open_.size();
}

IoResult<void> VornWriter::write_header(std::uint32_t root_count) {
  std::byte head[16];
  std::memcpy(head, "vorn", 4);
  std::byte* at = store_le(head + 4, kVornVersion);
  at = store_le(at, root_count);
  store_le(at, std::uint32_t{0});
  return put(head);
}

IoResult<void> VornWriter::put_node_header(const VornNode& node, std::uint32_t size) {
  std::byte head[24];
  std::byte* at = store_le(head, static_cast<std::uint32_t>(node.identifier()));
  at = store_le(at, size);
  at = store_le(at, node.hash());
  at = store_le(at, VornTree::property_count(node));
  store_le(at, VornTree::child_count(node));
  return put(head);
}

IoResult<void> VornWriter::put_property(const VornProperty& p, const VornShape& shape, const VornRefs& refs) {
  // The name is held once per tree, the values as the file holds them.
  const PropertyLayout::Held held = PropertyLayout::held(p, shape, refs);
  std::byte head[8];
  std::byte* at = store_le(head, shape.code);
  at = store_le(at, shape.name_size);
  store_le(at, held.count);
  if (auto r = put(head); !r) return r;
  if (auto r = put({shape.name_bytes, shape.name_size}); !r) return r;
  return put({held.values, held.bytes});
}

IoResult<void> VornWriter::write_node(const VornNode& node) {
  const VornTree* tree = VornTree::of_node(node);
  if (tree == nullptr) return put_node_header(node, 24);  // a moved-from root holds nothing
  const VornTree::Records records = tree->records();
  const VornShape* const shapes = tree->intern.shapes();
  auto first_child = [&records](const VornNode& n) {
    return VornTree::child_count(n) != 0 ? &records.first_child(n) : nullptr;
  };
  open_.clear();
  sized_ = 0;
  taken_depth_ = kNone;
  std::size_t preorder = 0;
  // A root's size is its tree's sum; any other node is sized by a pass.
  std::uint32_t size = 0;
  if (VornTree::is_root(node)) {
    size = static_cast<std::uint32_t>(vorn_root_record_size(node));
  } else {
    size_subtree(node, 0, 0);
    size = taken_size(0);
  }
  if (auto r = put_node_header(node, size); !r) return r;
  open_.push_back({&node, first_child(node), VornTree::child_count(node), 0, 0});
  sized_ = 1;

  // The records are encoded straight into the buffer while it has room for
  // them, with the free space in locals; a piece that does not fit goes
  // through put(). The fast paths store up to 16 bytes past a piece's end,
  // into free space that the next piece overwrites.
  std::byte* const begin = buffer_.data();
  std::byte* const end = begin + buffer_.size();
  std::byte* at = begin + used_;
  auto through_put = [&](auto&& put_piece) __attribute__((always_inline)) {
    used_ = static_cast<std::size_t>(at - begin);
    IoResult<void> r = put_piece();
    at = begin + used_;
    return r;
  };

  // Inlined, as the walk's locals then stay in registers.
  auto write_properties = [&](const VornNode& owner) __attribute__((always_inline)) -> IoResult<void> {
    std::uint32_t left = VornTree::property_count(owner);
    if (left == 0) return {};
    for (const VornProperty* p = &records.first_property(owner);; p = &records.next(*p)) {
      const VornShape& shape = shapes[PropertyLayout::shape_index(*p)];
      bool done = false;
      if (PropertyLayout::form(*p) == PropertyLayout::kOne && shape.short_name) {
        // Type, name size, count 1 and name with one copy, then the value in
        // whole 16-byte pieces (the arena lets them be read).
        const std::byte* value = PropertyLayout::area(*p);
        std::size_t value_bytes = shape.width;
        std::size_t n = shape.one_size;
        if (value_bytes == 0) {
          const std::uint32_t length = PropertyLayout::word(value);
          value += 4;
          value_bytes = std::size_t{length} + 1;
          n += length;
        }
        if (n + 16 <= static_cast<std::size_t>(end - at)) {
          std::memcpy(at, shape.one_head, sizeof shape.one_head);
          std::byte* out = at + 8 + shape.name_size;
          std::size_t i = 0;
          do {
            std::memcpy(out + i, value + i, 16);
            i += 16;
          } while (i < value_bytes);
          at += n;
          done = true;
        }
      }
      if (!done)
        if (auto r = through_put([&] { return put_property(*p, shape, tree->arena); }); !r) return r;
      if (--left == 0) return {};
    }
  };

  if (auto r = write_properties(node); !r) return r;
  // Pre-order with an explicit stack: deep trees cost no call stack.
  while (true) {
    Open& top = open_.back();
    if (top.left == 0) {
      // The record is complete: its size is what was put since its header.
      const std::size_t depth = open_.size() - 1;
      // Its size is still open only where nothing was handed over since
      // its header was put.
      if (depth >= sized_)
        store_le(begin + top.header + 4, static_cast<std::uint32_t>(at - begin - top.header));
      open_.pop_back();
      if (taken_depth_ == depth) taken_depth_ = kNone;
      sized_ = std::min(sized_, open_.size());
      if (open_.empty()) break;
      continue;
    }
    --top.left;
    const VornNode& child = *top.next;
    top.next = &records.next(child);
    ++preorder;
    const std::size_t depth = open_.size();
    const bool fits = std::endian::native == std::endian::little && 24 <= end - at;
    if (!sizes_taken() && !fits) {
      // The header would be handed over before the record is complete.
      if (sized_ < open_.size())
        size_open_records();
      else
        size_subtree(child, preorder, depth);
    }
    const std::size_t header = static_cast<std::size_t>(at - begin);
    if (fits) {
      // A node record starts with the file's header, its next link where
      // the size goes. Only the node's bytes are read: no object is made.
      std::memcpy(at, &child, 24);  // NOLINT(bugprone-undefined-memory-manipulation)
      if (sizes_taken()) store_le(at + 4, taken_size(preorder));
      at += 24;
    } else if (auto r = through_put([&] { return put_node_header(child, taken_size(preorder)); }); !r) {
      return r;
    }
    open_.push_back({&child, first_child(child), VornTree::child_count(child), header, preorder});
    if (sizes_taken()) sized_ = open_.size();
    if (auto r = write_properties(child); !r) return r;
  }
  used_ = static_cast<std::size_t>(at - begin);
  return {};
}

}  // namespace skald::detail
