// The storage behind one Vorn tree: an arena that holds every node (but the
// root), property and value byte of the tree, the tree's hash counter and the
// reason, if any, why the tree cannot be written.
//
// The arena hands out memory from chunks that double in size and are never
// reallocated, so everything in it stays at its address until the tree dies.
// Chunks are made of pages aligned to kPageSize, each of which starts with a
// pointer to its tree: an object in a page finds its tree from its own
// address, so nodes and properties need no pointer of their own to it.
// Objects never straddle a page boundary; data areas too large for a page get
// blocks of their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "skald/vorn_node.hpp"

namespace skald::detail {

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
  static constexpr std::size_t kMaxChunkSize = std::size_t{32} << 20;
  // Chunks from this size on are offered to the system for large pages.
  static constexpr std::size_t kLargePageAdviceSize = std::size_t{2} << 20;
  // Data areas larger than this get a block of their own.
  static constexpr std::size_t kMaxArenaBlock = 2048;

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
  // Requires: size <= kPageSize - kAlign.
  std::byte* allocate(std::size_t size);

  // Grows the most recent allocation, which ends at `end`, by `extra` bytes
  // when it is the last one and its page has room. Returns whether it did.
  bool try_extend(const std::byte* end, std::size_t extra);

  // A block of its own for `size` bytes, freed with the tree or by release().
  std::byte* allocate_large(std::size_t size);
  void release_large(const std::byte* block);

  // Records the first reason why the tree cannot be written.
  void mark_unwritable(std::string reason) {
    if (unwritable_reason.empty()) unwritable_reason = std::move(reason);
  }

  // A new node or property placed in the arena.
  VornNode* new_node(VornNodeId id, std::uint64_t hash);
  VornProperty* new_property(VornPropertyType type, std::string_view name);

  // The name's bytes followed by the encoded values of `property`.
  static std::span<const std::byte> data(const VornProperty& property);
  // The byte length of the name and the number of values of `property`,
  // without a call, for the writer's inner loop.
  static std::size_t name_size(const VornProperty& property) { return property.name_size_; }
  static std::uint32_t value_count(const VornProperty& property) { return property.value_count_; }
  // The byte count of the encoded values of `property`.
  static std::uint64_t value_bytes(const VornProperty& property);

  // The number of nodes of the tree when `node` is its root, else 0: what a
  // pass over the whole tree can reserve for.
  static std::size_t tree_size_hint(const VornNode& node) {
    return node.is_root_ && node.tree_ ? node.tree_->node_count_ + 1 : 0;
  }

  // Bytes taken from the arena (page headers and skipped page ends
  // included) and by large blocks: what the tree costs.
  std::size_t bytes_used() const { return used_bytes_; }

  VornHashCounter counter;
  std::string unwritable_reason;

 private:
  struct AlignedDelete {
    void operator()(std::byte* p) const { ::operator delete (p, std::align_val_t{kPageSize}); }
  };

  void start_chunk();
  void enter_page(std::byte* page);

  std::vector<std::unique_ptr<std::byte, AlignedDelete>> chunks_;
  std::vector<std::unique_ptr<std::byte[]>> large_;
  std::byte* top_ = nullptr;        // next free byte of the current page
  std::byte* page_end_ = nullptr;   // end of the current page
  std::byte* chunk_end_ = nullptr;  // end of the current chunk
  std::size_t next_chunk_size_ = kFirstChunkSize;
  std::size_t used_bytes_ = 0;
  std::size_t node_count_ = 0;  // nodes in the arena, the root not counted
};

}  // namespace skald::detail
