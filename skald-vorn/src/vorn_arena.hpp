// The arena of one Vorn tree: all its nodes, properties, names, strings and
// value arrays, addressed by 32-bit references.
//
// Memory comes in chunks that double in size up to one recycled arena chunk
// and are never reallocated, so everything stays at its address until the
// tree dies. A reference counts 4-byte units through a table of 16 KiB
// slots: slot ref >> 12 says where those 16 KiB lie, the low 12 bits the
// unit inside them. Chunks and blocks take consecutive slots, so within one
// of them references grow with addresses.
//
// Objects (nodes and property records) live in 16 KiB pages whose first word
// points to the arena's owner: an object finds its tree from its own
// address. Objects never straddle a page, and the last kReadSlack bytes of a
// page hold none, so that 16 bytes may be loaded from anywhere in an object.
// A page counts its objects; once all of them are released it is used again,
// so that objects that live briefly take a few pages however many there
// are. Data (names, sealed records, value arrays that outgrew their record)
// lives in chunks of its own without page words; data of more than a page
// gets a block of its own.
//
// References reach 2^32 units, 16 GiB: far past the 4 GiB record that a Vorn
// file can hold. A tree that outgrows them ends the process, as running out
// of memory does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "skald/arena_block.hpp"
#include "skald/vorn_node.hpp"

namespace skald::detail {

class VornArena : public VornRefs {
 public:
  static constexpr std::size_t kPageSize = VornRefs::kSlotSize;
  static constexpr std::size_t kFirstChunkSize = kPageSize;
  static constexpr std::size_t kMaxChunkSize = kArenaChunkSize;
  static_assert(kMaxChunkSize % kPageSize == 0);
  // The bytes at the end of each page that no object takes.
  static constexpr std::size_t kReadSlack = 16;
  // A page's head: its owner, its count of live objects and its first ref.
  static constexpr std::size_t kPageHead = 16;
  // The most an object may take: a page less its head and the slack.
  static constexpr std::size_t kMaxObject = kPageSize - kPageHead - kReadSlack;

  static constexpr std::size_t round_up(std::size_t n) { return (n + kUnit - 1) & ~(kUnit - 1); }

  // `owner` is what every page's first word points to.
  explicit VornArena(void* owner) : owner_(owner) { slots.push_back(nullptr); }  // ref 0 is null
  VornArena(const VornArena&) = delete;
  VornArena& operator=(const VornArena&) = delete;

  // The owner of the page holding `object`. Requires: `object` came from
  // allocate_object of some arena.
  static void* owner_of(const void* object) {
    void* owner;
    std::memcpy(&owner, page_of(object), sizeof owner);
    return owner;
  }

  struct Placed {
    std::byte* at;
    std::uint32_t ref;
  };

  // `size` bytes (rounded up to kUnit) in a page, aligned to kUnit.
  // Requires: 0 < size <= kMaxObject.
  Placed allocate_object(std::size_t size) {
    size = round_up(size);
    // Inline for the millions of small objects of a tree; a new page or chunk
    // is the rare case.
    if (size > static_cast<std::size_t>(page_end_ - top_)) [[unlikely]]
      enter_next_page();
    ++*live_;
    Placed placed{top_, top_ref_};
    top_ += size;
    top_ref_ += static_cast<std::uint32_t>(size / kUnit);
    return placed;
  }

  // Gives back an object of allocate_object; its page is used again once it
  // holds no other. Requires: nothing refers to it any more.
  void release_object(const void* object);

  // Grows the newest object, which ends at `end`, by `extra` bytes when its
  // page has room. Returns whether it did.
  bool try_extend_object(const std::byte* end, std::size_t extra) {
    extra = round_up(extra);
    if (end != top_ || extra > static_cast<std::size_t>(page_end_ - top_)) return false;
    top_ += extra;
    top_ref_ += static_cast<std::uint32_t>(extra / kUnit);
    return true;
  }

  // `size` bytes (rounded up to kUnit) of data, aligned to kUnit. Requires:
  // size > 0.
  Placed allocate_data(std::size_t size) {
    size = round_up(size);
    if (size > static_cast<std::size_t>(data_end_ - data_top_)) [[unlikely]]
      return allocate_data_slow(size);
    Placed placed{data_top_, data_top_ref_};
    data_top_ += size;
    data_top_ref_ += static_cast<std::uint32_t>(size / kUnit);
    return placed;
  }

  // Grows the newest data, which ends at `end`, by `extra` bytes when its
  // chunk has room. Returns whether it did.
  bool try_extend_data(const std::byte* end, std::size_t extra) {
    extra = round_up(extra);
    // Data that ends where the current chunk starts is a block of its own
    // that happens to lie just before it.
    if (end != data_top_ || end == data_start_ || extra > static_cast<std::size_t>(data_end_ - data_top_))
      return false;
    data_top_ += extra;
    data_top_ref_ += static_cast<std::uint32_t>(extra / kUnit);
    return true;
  }

  // Gives back the data at `ref` when it has a block of its own (it was
  // larger than a page); other data stays until the tree dies. Requires:
  // nothing refers to it any more.
  void release_data(std::uint32_t ref);

  // The bytes taken from the system, for measurements.
  std::size_t bytes_held() const { return held_; }

 private:
  // The start of the page holding `object`.
  static std::byte* page_of(const void* object) {
    const auto page = reinterpret_cast<std::uintptr_t>(object) & ~std::uintptr_t{kPageSize - 1};
    // The page's address, computed from the object's.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<std::byte*>(page);
  }
  // Makes `page`, whose first ref is `ref`, the one objects go to, empty.
  void enter_page(std::byte* page, std::uint32_t ref);
  void enter_next_page();
  [[gnu::noinline]] Placed allocate_data_slow(std::size_t size);
  // Gives `block` of `size` bytes consecutive slots; returns its first ref.
  std::uint32_t add_slots(std::byte* block, std::size_t size);
  // A new chunk of `next` bytes (doubling `next` up to kMaxChunkSize) with
  // slots of its own; sets `end` and `ref` to its end and first ref.
  std::byte* new_chunk(std::size_t& next, std::byte*& end, std::uint32_t& ref);

  void* owner_;
  std::vector<ArenaBlock> chunks_;
  struct OwnBlock {
    std::uint32_t ref;
    ArenaBlock block;
  };
  std::vector<OwnBlock> own_;
  std::byte* top_ = nullptr;       // next free byte of the current page
  std::byte* page_end_ = nullptr;  // end of the current page's room for objects
  std::uint32_t top_ref_ = 0;
  std::uint32_t no_page_live_ = 0;        // what live_ counts before the first page
  std::uint32_t* live_ = &no_page_live_;  // the current page's count of objects
  std::byte* carve_ = nullptr;            // the next page never used of the object chunk
  std::byte* chunk_end_ = nullptr;        // end of the current object chunk
  std::uint32_t carve_ref_ = 0;
  std::vector<std::byte*> free_pages_;  // pages whose objects are all released
  std::byte* data_start_ = nullptr;     // the current data chunk
  std::byte* data_top_ = nullptr;
  std::byte* data_end_ = nullptr;
  std::uint32_t data_top_ref_ = 0;
  std::size_t next_object_chunk_ = kFirstChunkSize;
  std::size_t next_data_chunk_ = kFirstChunkSize;
  std::size_t held_ = 0;
};

}  // namespace skald::detail
