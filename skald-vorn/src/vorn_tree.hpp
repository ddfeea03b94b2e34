// The storage behind one Vorn tree: an arena that holds every node (but the
// root), property and value byte of the tree, the tree's hash counter and the
// reason, if any, why the tree cannot be written.
//
// The arena hands out memory from chunks that double in size up to one
// recycled arena chunk and are never reallocated, so everything in it stays
// at its address until the tree dies.
// Chunks are made of pages aligned to kPageSize, each of which starts with a
// pointer to its tree: an object in a page finds its tree from its own
// address, so nodes and properties need no pointer of their own to it.
// Objects never straddle a page boundary; data areas too large for a page get
// blocks of their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skald/arena_block.hpp"
#include "skald/vorn_node.hpp"

namespace skald::detail {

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

// Copies `n` bytes like std::memcpy. Names and values of a tree are mostly a
// few dozen bytes, for which two overlapping fixed-size copies beat a call.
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

// The hash that the next node of a tree takes.
struct VornHashCounter {
  std::atomic<std::uint64_t> next;
  // Returns the current value and advances it by 1 in one atomic step.
  std::uint64_t take() { return next.fetch_add(1, std::memory_order_relaxed); }
};

struct VornTree {
  static constexpr std::size_t kPageSize = 16384;
  static constexpr std::size_t kAlign = 8;
  static constexpr std::size_t kFirstChunkSize = kPageSize;
  static constexpr std::size_t kMaxChunkSize = kArenaChunkSize;
  static_assert(kMaxChunkSize % kPageSize == 0);
  // Data areas larger than this get a block of their own.
  static constexpr std::size_t kMaxArenaBlock = 2048;

  static constexpr std::size_t round_up(std::size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

  explicit VornTree(std::uint64_t first_hash) { counter.next.store(first_hash, std::memory_order_relaxed); }
  VornTree(const VornTree&) = delete;
  VornTree& operator=(const VornTree&) = delete;

  // The tree that owns the arena page holding `object`. Requires: `object`
  // was allocated from a tree's arena pages.
  static VornTree& of(const void* object) {
    auto page = reinterpret_cast<std::uintptr_t>(object) & ~std::uintptr_t{kPageSize - 1};
    // The page's first word holds its tree; pages are aligned to their size.
    return **reinterpret_cast<VornTree* const*>(page);  // NOLINT(performance-no-int-to-ptr)
  }

  // `size` bytes (rounded up to kAlign) from the arena, aligned to kAlign.
  // Requires: 0 < size <= kPageSize - kAlign.
  std::byte* allocate(std::size_t size) {
    size = round_up(size);
    // Inline for the millions of small objects of a tree; a new page or chunk
    // is the rare case.
    if (top_ == nullptr || size > static_cast<std::size_t>(page_end_ - top_)) [[unlikely]]
      enter_next_page();
    std::byte* at = top_;
    top_ += size;
    return at;
  }

  // Grows the most recent allocation, which ends at `end`, by `extra` bytes
  // when it is the last one and its page has room. Returns whether it did.
  bool try_extend(const std::byte* end, std::size_t extra) {
    extra = round_up(extra);
    if (end != top_ || extra > static_cast<std::size_t>(page_end_ - top_)) return false;
    top_ += extra;
    return true;
  }

  // A block of its own for `size` bytes, freed with the tree or by release().
  std::byte* allocate_large(std::size_t size);
  void release_large(const std::byte* block);

  // Records the first reason why the tree cannot be written.
  void mark_unwritable(std::string reason) {
    if (unwritable_reason.empty()) unwritable_reason = std::move(reason);
  }

  // A new node or property placed in the arena.
  // Inline, and defined in vorn_node.cpp, their only user.
  inline VornNode* new_node(VornNodeId id, std::uint64_t hash);
  inline VornProperty* new_property(VornPropertyType type, std::string_view name);

  // The number of nodes of the tree when `node` is its root, else 0: what a
  // pass over the whole tree can reserve for.
  static std::size_t tree_size_hint(const VornNode& node) {
    return node.is_root_ && node.tree_ ? node.tree_->node_count_ + 1 : 0;
  }

  VornHashCounter counter;
  std::string unwritable_reason;

 private:
  void start_chunk();
  void enter_page(std::byte* page);
  // Moves the top to the next page of the chunk, or to a new chunk.
  void enter_next_page();
  // new_property for a name whose data area is too large for a page: the
  // area gets a block of its own from the start.
  [[gnu::noinline]] VornProperty* new_property_out_of_line(std::uint8_t kind, std::string_view name);

  std::vector<ArenaBlock> chunks_;
  std::vector<std::unique_ptr<std::byte[]>> large_;
  std::byte* top_ = nullptr;        // next free byte of the current page
  std::byte* page_end_ = nullptr;   // end of the current page
  std::byte* chunk_end_ = nullptr;  // end of the current chunk
  std::size_t next_chunk_size_ = kFirstChunkSize;
  std::size_t node_count_ = 0;  // nodes in the arena, the root not counted
};

// Visits a node and all its descendants in file order (every node before
// its descendants, children in order), with an explicit stack so that deep
// trees cannot overflow the call stack.
class VornPreorder {
 public:
  explicit VornPreorder(const VornNode& root) : next_(&root) {}

  // The next node, or nullptr once the whole tree has been visited.
  const VornNode* next() {
    const VornNode* node = next_;
    if (node == nullptr) return nullptr;
    if (!node->children().empty()) stack_.push_back({node->children().begin(), node->children().size()});
    next_ = nullptr;
    while (!stack_.empty() && next_ == nullptr) {
      Frame& top = stack_.back();
      if (top.left == 0) {
        stack_.pop_back();
      } else {
        --top.left;
        next_ = &*top.next++;
      }
    }
    return node;
  }

 private:
  struct Frame {
    VornLinkedRange<VornNode>::iterator next;
    std::size_t left;
  };
  const VornNode* next_;
  std::vector<Frame> stack_;
};

}  // namespace skald::detail
