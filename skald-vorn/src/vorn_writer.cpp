#include "vorn_writer.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "skald/little_endian.hpp"
#include "vorn_property_layout.hpp"
#include "vorn_tree.hpp"

namespace skald::detail {
namespace {

// Copies the first and the last W bytes of the `n` at `in` to `out`: all of
// them when W <= n <= 2 * W.
template <std::size_t W>
void copy_ends(std::byte* out, const std::byte* in, std::size_t n) {
  std::byte head[W];
  std::byte tail[W];
  std::memcpy(head, in, W);
  std::memcpy(tail, in + n - W, W);
  std::memcpy(out, head, W);
  std::memcpy(out + n - W, tail, W);
}

// Copies `n` bytes like std::memcpy. Names and values are mostly a few
// dozen bytes, for which two overlapping fixed-size copies beat a call.
inline void copy_small(std::byte* out, const std::byte* in, std::size_t n) {
  if (n > 32) {
    std::memcpy(out, in, n);
  } else if (n >= 16) {
    copy_ends<16>(out, in, n);
  } else if (n >= 8) {
    copy_ends<8>(out, in, n);
  } else if (n >= 4) {
    copy_ends<4>(out, in, n);
  } else if (n > 0) {
    out[0] = in[0];
    out[n / 2] = in[n / 2];
    out[n - 1] = in[n - 1];
  }
}

}  // namespace

VornRecordSizes vorn_record_sizes(const VornNode& root) {
  const VornTree* tree = VornTree::of_node(root);
  if (tree == nullptr) return {{24}, true};  // a moved-from root holds nothing
  const VornTree::Records records = tree->records();
  struct Frame {
    const VornNode* next;
    std::uint32_t left;
    std::size_t index;    // where this node's size goes
    std::uint64_t total;  // its record so far
  };
  VornRecordSizes result;
  result.sizes.reserve(VornTree::tree_size_hint(root));
  std::vector<Frame> stack;
  // A node's header and properties. Inlined: it runs once per node.
  auto own_size = [tree, &records](const VornNode& node) __attribute__((always_inline)) {
    std::uint64_t total = 24;
    std::uint32_t left = VornTree::property_count(node);
    if (left == 0) return total;
    for (const VornProperty* p = &records.first_property(node);; p = &records.next(*p)) {
      total += PropertyLayout::record_size(*p, tree->intern.shape_at(PropertyLayout::shape_index(*p)),
                                           tree->arena);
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

IoResult<void> VornWriter::put(std::span<const std::byte> bytes) {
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
  std::size_t n = used_;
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

std::byte* VornWriter::room(std::size_t n) {
  if (n > buffer_.size() - used_) return nullptr;
  std::byte* at = buffer_.data() + used_;
  used_ += n;
  return at;
}

IoResult<void> VornWriter::write_node_head(const VornNode& node, std::uint32_t size, const VornTree* tree) {
  // Pieces that fit the buffer's free space are encoded in place, which is
  // what put() would do with them; only the others take the general path.
  std::byte head[24];
  std::byte* out = room(sizeof head);
  std::byte* at = store_le(out ? out : head, static_cast<std::uint32_t>(node.identifier()));
  at = store_le(at, size);
  at = store_le(at, node.hash());
  std::uint32_t left = VornTree::property_count(node);
  at = store_le(at, left);
  store_le(at, VornTree::child_count(node));
  if (!out)
    if (auto r = put(head); !r) return r;
  if (left == 0) return {};
  const VornTree::Records records = tree->records();
  for (const VornProperty* next = &records.first_property(node); left > 0;
       --left, next = &records.next(*next)) {
    const VornProperty& p = *next;
    // The name is held once per tree, the values as the file holds them.
    const VornShape& shape = tree->intern.shape_at(PropertyLayout::shape_index(p));
    const PropertyLayout::Held held = PropertyLayout::held(p, shape, tree->arena);
    if (held.count == 1 && shape.name_size <= 8) {
      // The common record: its first bytes are the shape's, in one copy.
      const std::size_t head = 8 + std::size_t{shape.name_size};
      const std::size_t n = head + held.bytes;
      const std::size_t wide = std::max<std::size_t>(n, sizeof shape.one_head);
      if (std::byte* one = room(wide)) {
        std::memcpy(one, shape.one_head, sizeof shape.one_head);
        copy_small(one + head, held.values, held.bytes);
        used_ -= wide - n;
        continue;
      }
    }
    std::byte phead[8];
    out = room(sizeof phead + shape.name_size + held.bytes);
    at = store_le(out ? out : phead, shape.code);
    at = store_le(at, shape.name_size);
    at = store_le(at, held.count);
    if (out) {
      copy_small(at, shape.name_bytes, shape.name_size);
      copy_small(at + shape.name_size, held.values, held.bytes);
      continue;
    }
    if (auto r = put(phead); !r) return r;
    if (auto r = put({shape.name_bytes, shape.name_size}); !r) return r;
    if (auto r = put({held.values, held.bytes}); !r) return r;
  }
  return {};
}

IoResult<void> VornWriter::write_node(const VornNode& node, std::span<const std::uint32_t> sizes) {
  std::size_t index = 0;
  const VornTree* tree = VornTree::of_node(node);  // null for a moved-from root, which holds nothing
  if (auto r = write_node_head(node, sizes[index++], tree); !r) return r;
  if (VornTree::child_count(node) == 0) return {};
  // Pre-order with an explicit stack: deep trees cost no call stack.
  const VornTree::Records records = tree->records();
  struct Frame {
    const VornNode* next;
    std::uint32_t left;
  };
  std::vector<Frame> stack;
  stack.push_back({&records.first_child(node), VornTree::child_count(node)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.left == 0) {
      stack.pop_back();
      continue;
    }
    --top.left;
    const VornNode& child = *top.next;
    top.next = &records.next(child);
    if (auto r = write_node_head(child, sizes[index++], tree); !r) return r;
    if (VornTree::child_count(child) != 0)
      stack.push_back({&records.first_child(child), VornTree::child_count(child)});
  }
  return {};
}

}  // namespace skald::detail
