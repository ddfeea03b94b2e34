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

void VornArena::enter_next_page() {
  std::byte* page = page_end_ == nullptr ? nullptr : page_end_ + kReadSlack;
  if (page == nullptr || page == chunk_end_) {
    page = new_chunk(next_object_chunk_, chunk_end_, top_ref_);
  } else {
    // Pages follow one another in their chunk, as do their slots.
    top_ref_ = (top_ref_ + (1u << kSlotShift) - 1) & ~((1u << kSlotShift) - 1);
  }
  // The page's first word is its owner.
  std::memcpy(page, &owner_, sizeof owner_);
  top_ = page + sizeof owner_;
  top_ref_ += sizeof owner_ / kUnit;
  page_end_ = page + kPageSize - kReadSlack;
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
  return allocate_data(size);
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
