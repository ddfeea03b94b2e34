#include "vorn_arena.hpp"

#include <algorithm>
#include <memory>

#include "skald/fatal_stop.hpp"

namespace skald::detail {

std::uint32_t VornArena::add_slots(std::byte* block, std::size_t size) {
  constexpr std::size_t kMaxSlots = std::size_t{1} << (32 - kSlotShift);
  const std::size_t count = (size + kSlotSize - 1) / kSlotSize;
  if (count > kMaxSlots - slots.size()) fatal_stop("skald-vorn: a tree of more than 16 GiB");
  const auto first = static_cast<std::uint32_t>(slots.size() << kSlotShift);
  for (std::size_t i = 0; i < count; ++i) slots.push_back(block + i * kSlotSize);
  return first;
}

std::byte* VornArena::new_chunk(std::size_t& next, std::byte*& end, std::uint32_t& ref) {
  const std::size_t size = next;
  chunks_.push_back(allocate_arena_block(size, kPageSize));
  std::byte* chunk = chunks_.back().get();
  held_ += size;
  end = chunk + size;
  ref = add_slots(chunk, size);
  next = std::min(next * 2, kMaxChunkSize);
  return chunk;
}

void VornArena::enter_page(std::byte* page, std::uint32_t ref) {
  // The head: owner, count of live objects, first ref.
  std::memcpy(page, &owner_, sizeof owner_);
  live_ = reinterpret_cast<std::uint32_t*>(page + sizeof owner_);
  *live_ = 0;
  std::memcpy(page + sizeof owner_ + 4, &ref, sizeof ref);
  top_ = page + kPageHead;
  top_ref_ = ref + kPageHead / kUnit;
  page_end_ = page + kPageSize - kReadSlack;
}

void VornArena::enter_next_page() {
  // The page left behind is used again once its objects are released.
  if (!free_pages_.empty()) {
    std::byte* page = free_pages_.back();
    free_pages_.pop_back();
    std::uint32_t ref;
    std::memcpy(&ref, page + sizeof owner_ + 4, sizeof ref);
    enter_page(page, ref);
    return;
  }
  if (carve_ == chunk_end_) carve_ = new_chunk(next_object_chunk_, chunk_end_, carve_ref_);
  // Pages follow one another in their chunk, as do their slots.
  std::byte* page = carve_;
  const std::uint32_t ref = carve_ref_;
  carve_ += kPageSize;
  carve_ref_ += 1u << kSlotShift;
  enter_page(page, ref);
}

void VornArena::release_object(const void* object) {
  std::byte* page = page_of(object);
  auto* live = reinterpret_cast<std::uint32_t*>(page + sizeof owner_);
  if (--*live != 0) return;
  if (live == live_) {
    // The current page starts again from its beginning.
    std::uint32_t ref;
    std::memcpy(&ref, page + sizeof owner_ + 4, sizeof ref);
    enter_page(page, ref);
  } else {
    free_pages_.push_back(page);
  }
}

VornArena::Placed VornArena::allocate_data_slow(std::size_t size) {
  if (size > kPageSize) {
    // A block of its own, so that a chunk's end is never wasted on it.
    ArenaBlock block = allocate_arena_block(size, kUnit);
    held_ += size;
    Placed placed{block.get(), add_slots(block.get(), size)};
    own_.push_back({placed.ref, std::move(block)});
    return placed;
  }
  data_start_ = data_top_ = new_chunk(next_data_chunk_, data_end_, data_top_ref_);
  // A chunk holds at least a page, so the data fits at its start.
  Placed placed{data_top_, data_top_ref_};
  data_top_ += size;
  data_top_ref_ += static_cast<std::uint32_t>(size / kUnit);
  return placed;
}

void VornArena::release_data(std::uint32_t ref) {
  // The newest blocks are the likeliest to be given back: a growing array
  // moves out of the block it outgrew.
  for (auto it = own_.rbegin(); it != own_.rend(); ++it) {
    if (it->ref == ref) {
      it->block.reset();
      return;
    }
  }
}

}  // namespace skald::detail
