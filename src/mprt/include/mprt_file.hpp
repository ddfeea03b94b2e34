// The entries of one MPRT file, as the reader delivers them.
//
// A file of millions of entries is held compactly: the entries sit in
// fixed-size blocks and their model paths back to back in shared text blocks,
// so that an entry costs no allocation of its own. Blocks are never moved or
// reallocated, so entries and the text of their paths stay at their addresses
// for as long as the list lives (moving the list keeps them too), or until a
// consuming traversal is done with them.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "skald/arena_block.hpp"

namespace orvane {

// One placed instance, already in the form that the Vorn file stores.
struct MprtEntry {
  // name + "/" + name + "_LOD0.vorn". In an MprtEntryList the text belongs
  // to the list and lives as long as the entry.
  std::string_view model_path;
  std::array<float, 3> position;  // as stored
  std::array<float, 4> rotation;  // quaternion x, y, z, w of the three angles
  std::array<float, 3> scale;     // the stored scale three times
};

// The entries of one file, in order. Grows by blocks, so memory follows the
// entries actually added; growth never copies the entries already held.
class MprtEntryList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = MprtEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const MprtEntry*;
    using reference = const MprtEntry&;
    iterator() = default;
    reference operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return &(*list_)[index_]; }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++index_;
      return old;
    }
    friend bool operator==(iterator a, iterator b) { return a.index_ == b.index_; }

   private:
    friend class MprtEntryList;
    iterator(const MprtEntryList* list, std::size_t index) : list_(list), index_(index) {}
    const MprtEntryList* list_ = nullptr;
    std::size_t index_ = 0;
  };
  using const_iterator = iterator;

  MprtEntryList() = default;
  // Moves leave the source empty.
  MprtEntryList(MprtEntryList&& other) noexcept;
  MprtEntryList& operator=(MprtEntryList&& other) noexcept;
  // Copies would have to re-point every path into their own text.
  MprtEntryList(const MprtEntryList&) = delete;
  MprtEntryList& operator=(const MprtEntryList&) = delete;
  ~MprtEntryList() = default;

  // Appends a copy of `entry`; its model_path is copied into the list's own
  // text. Running out of memory throws std::bad_alloc.
  void push_back(const MprtEntry& entry) { push_back_joined(entry, {entry.model_path}); }

  // Appends a copy of `entry` whose model_path is `parts` joined, written
  // straight into the list's own text; entry.model_path is not read. Running
  // out of memory throws std::bad_alloc.
  void push_back_joined(const MprtEntry& entry, std::initializer_list<std::string_view> parts);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The entry at `index`. Requires: index < size().
  const MprtEntry& operator[](std::size_t index) const {
    if (index >= kGrowingEntries) [[likely]] {
      const std::size_t rest = index - kGrowingEntries;
      return slot(kGrowingBlocks + rest / kBlockEntries, rest % kBlockEntries);
    }
    const std::size_t block = static_cast<std::size_t>(std::bit_width(index / kFirstBlockEntries + 1)) - 1;
    return slot(block, index - block_start(block));
  }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size_}; }

  // Hands every entry, in order, to `visit` and leaves the list empty. Each
  // block of entries, and the text of their paths, is released as soon as
  // its entries have been visited, so that what a consumer builds from them
  // need not exist beside all of them. An entry and its model_path are valid
  // only during the call that receives them.
  template <class Visit>
  void consume(Visit&& visit) {
    for (std::size_t block = 0; block < blocks_.size(); ++block) {
      const auto* first = reinterpret_cast<const MprtEntry*>(blocks_[block].get());
      const std::size_t count = std::min(block_size(block), size_ - block_start(block));
      for (std::size_t i = 0; i < count; ++i) visit(first[i]);
      release_visited(block);
    }
    clear();
  }

  // Removes every entry and releases all memory.
  void clear() noexcept;

  // Entries per block, and the size of a text block; a path longer than a
  // quarter of that gets a block of its own. Full-size blocks are recycled
  // arena chunks, so that a released block is where the tree built from the
  // entries goes next. Small files should not pay for that: the first blocks
  // start small and double up to these sizes.
  static constexpr std::size_t kBlockEntries = 32768;
  static constexpr std::size_t kTextBlockSize = skald::kArenaChunkSize;
  static constexpr std::size_t kFirstBlockEntries = 64;
  static constexpr std::size_t kFirstTextBlockSize = 4096;

 private:
  // Blocks 0 to kGrowingBlocks - 1 hold kFirstBlockEntries << block entries;
  // all later ones kBlockEntries.
  static constexpr std::size_t kGrowingBlocks = 9;
  static constexpr std::size_t kGrowingEntries =
      kFirstBlockEntries * ((std::size_t{1} << kGrowingBlocks) - 1);
  static_assert(kFirstBlockEntries << kGrowingBlocks == kBlockEntries);
  static_assert(kBlockEntries * sizeof(MprtEntry) <= skald::kArenaChunkSize);

  static constexpr std::size_t block_start(std::size_t block) {
    return block < kGrowingBlocks ? kFirstBlockEntries * ((std::size_t{1} << block) - 1)
                                  : kGrowingEntries + (block - kGrowingBlocks) * kBlockEntries;
  }
  static constexpr std::size_t block_size(std::size_t block) {
    return block < kGrowingBlocks ? kFirstBlockEntries << block : kBlockEntries;
  }
  // A full block takes a whole arena chunk, so that it is recycled.
  static constexpr std::size_t block_bytes(std::size_t block) {
    return block < kGrowingBlocks ? block_size(block) * sizeof(MprtEntry) : skald::kArenaChunkSize;
  }
  // Entry `index` of `block`. Requires: the block exists and holds it.
  const MprtEntry& slot(std::size_t block, std::size_t index) const {
    return reinterpret_cast<const MprtEntry*>(blocks_[block].get())[index];
  }

  // Room for `size` bytes of path text that stays where it is.
  char* text_room(std::size_t size);

  // Releases entry block `block`, whose entries and those of every block
  // before it were visited, and the text blocks that only they use.
  void release_visited(std::size_t block) noexcept;

  std::vector<skald::ArenaBlock> blocks_;  // of MprtEntry
  // For every entry block: the text blocks before this index hold only paths
  // of earlier blocks' entries.
  std::vector<std::size_t> text_floor_;
  std::vector<skald::ArenaBlock> text_blocks_;
  std::size_t current_text_ = 0;  // index of the block text_top_ points into
  char* text_top_ = nullptr;      // free part of the current text block
  std::size_t text_left_ = 0;
  std::size_t next_text_size_ = kFirstTextBlockSize;
  MprtEntry* slot_top_ = nullptr;  // next free entry of the last block
  std::size_t slots_left_ = 0;
  std::size_t size_ = 0;
  std::size_t released_text_ = 0;  // text blocks before this one are released
};

// The result of reading one file: the entries in file order. The file owns
// the text of every entry's model_path.
struct MprtFile {
  MprtEntryList entries;
};

}  // namespace orvane
