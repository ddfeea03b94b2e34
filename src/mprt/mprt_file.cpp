/*
 * Keeps entries and their path text in separate blocks that stay put. push_back_joined opens an
 * entry block when no slot is left, gets bytes from text_room, joins the parts there and points
 * the new entry's view at them. Each entry block records a text floor, from which release_visited
 * learns during consume which text blocks no later entry needs; blocks must be released in order,
 * since released_text_ only advances.
 */
#include "mprt_file.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace orvane {

char* MprtEntryList::text_room(std::size_t size) {
  if (size > kTextBlockSize / 4) {
    // A long path gets a block of its own; the current block stays in use.
    text_blocks_.push_back(skald::allocate_arena_block(size, 1));
    return reinterpret_cast<char*>(text_blocks_.back().get());
  }
  if (size > text_left_) {
    // What is left of the old block stays unused. A 5000-byte path while next_text_size_ is 4096
    // gets a 5000-byte block.
    const std::size_t block_size = std::max(size, next_text_size_);
    text_blocks_.push_back(skald::allocate_arena_block(block_size, 1));
    next_text_size_ = std::min(2 * next_text_size_, kTextBlockSize);
    current_text_ = text_blocks_.size() - 1;
    text_top_ = reinterpret_cast<char*>(text_blocks_.back().get());
    text_left_ = block_size;
  }
  char* at = text_top_;
  text_top_ += size;
  text_left_ -= size;
  return at;
}

void MprtEntryList::push_back_joined(const MprtEntry& entry, std::initializer_list<std::string_view> parts) {
  if (slots_left_ == 0) {
    const std::size_t block = blocks_.size();
    // The current text block may still take paths of the new entries, so the floor stops at it,
    // even if long paths added blocks after it. With no current block, all existing text blocks
    // belong to earlier entries.
    text_floor_.push_back(text_top_ == nullptr ? text_blocks_.size() : current_text_);
    blocks_.push_back(skald::allocate_arena_block(block_bytes(block), alignof(MprtEntry)));
    slot_top_ = reinterpret_cast<MprtEntry*>(blocks_.back().get());
    slots_left_ = block_size(block);
  }
  std::size_t n = 0;
  for (std::string_view part : parts) n += part.size();
  char* text = nullptr;
  // An empty path takes no text and keeps a null pointer with length 0.
  if (n != 0) {
    text = text_room(n);
    char* at = text;
    for (std::string_view part : parts) {
      if (!part.empty()) std::memcpy(at, part.data(), part.size());
      at += part.size();
    }
  }
  MprtEntry* slot = new (slot_top_++) MprtEntry(entry);
  --slots_left_;
  slot->model_path = {text, n};
  ++size_;
}

MprtEntryList::MprtEntryList(MprtEntryList&& other) noexcept { *this = std::move(other); }

MprtEntryList& MprtEntryList::operator=(MprtEntryList&& other) noexcept {
  if (this == &other) return *this;
  blocks_ = std::move(other.blocks_);
  text_floor_ = std::move(other.text_floor_);
  text_blocks_ = std::move(other.text_blocks_);
  current_text_ = other.current_text_;
  text_top_ = other.text_top_;
  text_left_ = other.text_left_;
  next_text_size_ = other.next_text_size_;
  slot_top_ = other.slot_top_;
  slots_left_ = other.slots_left_;
  size_ = other.size_;
  released_text_ = other.released_text_;
  // The plain members of `other` still point into the blocks just handed over; clearing them makes
  // its next push_back start a fresh block.
  other.clear();
  return *this;
}

void MprtEntryList::release_visited(std::size_t block) noexcept {
  blocks_[block].reset();
  // Text blocks before the floor of the next entry block hold no path of a
  // later entry.
  const std::size_t done_text = block + 1 < text_floor_.size() ? text_floor_[block + 1] : text_blocks_.size();
  for (; released_text_ < done_text; ++released_text_) text_blocks_[released_text_].reset();
}

void MprtEntryList::clear() noexcept {
  blocks_.clear();
  text_floor_.clear();
  text_blocks_.clear();
  current_text_ = 0;
  text_top_ = nullptr;
  text_left_ = 0;
  next_text_size_ = kFirstTextBlockSize;
  slot_top_ = nullptr;
  slots_left_ = 0;
  size_ = 0;
  released_text_ = 0;
}

}  // namespace orvane
