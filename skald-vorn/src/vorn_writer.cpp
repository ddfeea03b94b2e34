#include "vorn_writer.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "vorn_tree.hpp"

namespace skald::detail {
namespace {

template <class T>
std::byte* put_le(std::byte* out, T value) {
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) value = std::byteswap(value);
  std::memcpy(out, &value, sizeof(T));
  return out + sizeof(T);
}

std::uint64_t property_record_size(const VornProperty& p) {
  return 8 + p.name().size() + VornTree::value_bytes(p);
}

}  // namespace

VornRecordSizes vorn_record_sizes(const VornNode& root) {
  struct Frame {
    VornLinkedRange<VornNode>::iterator next;
    std::size_t left;
    std::size_t index;    // where this node's size goes
    std::uint64_t total;  // its record so far
  };
  VornRecordSizes result;
  result.sizes.reserve(VornTree::tree_size_hint(root));
  std::vector<Frame> stack;
  auto enter = [&](const VornNode& node) {
    std::uint64_t total = 24;
    for (const VornProperty& p : node.properties()) total += property_record_size(p);
    stack.push_back({node.children().begin(), node.children().size(), result.sizes.size(), total});
    result.sizes.push_back(0);
  };
  enter(root);
  while (true) {
    Frame& top = stack.back();
    if (top.left > 0) {
      --top.left;
      const VornNode& child = *top.next++;
      enter(child);
      continue;
    }
    std::uint64_t total = top.total;
    if (total > std::numeric_limits<std::uint32_t>::max()) result.fits = false;
    result.sizes[top.index] = static_cast<std::uint32_t>(total);
    stack.pop_back();
    if (stack.empty()) break;
    stack.back().total += total;
  }
  return result;
}

IoResult<void> VornWriter::put(std::span<const std::byte> bytes) {
  if (bytes.size() <= buffer_.size() - used_) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
  }
  if (auto flushed = flush(); !flushed) return flushed;
  if (bytes.size() >= buffer_.size()) return sink_(bytes);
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
  std::byte* at = put_le(head + 4, kVornVersion);
  at = put_le(at, root_count);
  put_le(at, std::uint32_t{0});
  return put(head);
}

IoResult<void> VornWriter::write_node_head(const VornNode& node, std::uint32_t size) {
  std::byte head[24];
  std::byte* at = put_le(head, static_cast<std::uint32_t>(node.identifier()));
  at = put_le(at, size);
  at = put_le(at, node.hash());
  at = put_le(at, static_cast<std::uint32_t>(node.properties().size()));
  put_le(at, static_cast<std::uint32_t>(node.children().size()));
  if (auto r = put(head); !r) return r;
  for (const VornProperty& p : node.properties()) {
    std::byte phead[8];
    at = put_le(phead, static_cast<std::uint16_t>(p.type()));
    at = put_le(at, static_cast<std::uint16_t>(p.name().size()));
    put_le(at, static_cast<std::uint32_t>(p.value_count()));
    if (auto r = put(phead); !r) return r;
    // The name and the values are held back to back, encoded as the file
    // holds them.
    if (auto r = put(VornTree::data(p)); !r) return r;
  }
  return {};
}

IoResult<void> VornWriter::write_node(const VornNode& node, std::span<const std::uint32_t> sizes) {
  struct Frame {
    VornLinkedRange<VornNode>::iterator next;
    std::size_t left;
  };
  std::size_t index = 0;
  if (auto r = write_node_head(node, sizes[index++]); !r) return r;
  std::vector<Frame> stack;
  stack.push_back({node.children().begin(), node.children().size()});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.left == 0) {
      stack.pop_back();
      continue;
    }
    --top.left;
    const VornNode& child = *top.next++;
    if (auto r = write_node_head(child, sizes[index++]); !r) return r;
    if (!child.children().empty()) stack.push_back({child.children().begin(), child.children().size()});
  }
  return {};
}

}  // namespace skald::detail
