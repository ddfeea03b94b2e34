/*
 * Keeps entries in fixed-size blocks and copies their paths into separate text blocks, so growth
 * never moves a stored entry or its text. text_floor_ ties the two together: for each entry block
 * it holds the lowest text block its paths can lie in, which lets release_before free both kinds
 * from the front. Released blocks stay in the vectors as null pointers, so indices keep their
 * meaning.
 */
#include "mprt_file.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvane {

char* MprtEntryList::text_room(std::size_t size) {
  if (size > kTextBlockSize / 4) {
    // A long path gets a block of its own; the current block stays in use.
    text_blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    return text_blocks_.back().get();
  }
  // Less than a quarter of the old block is left unused here, as larger requests were served
  // above.
  if (size > text_left_) {
    text_blocks_.push_back(std::make_unique_for_overwrite<char[]>(kTextBlockSize));
    current_text_ = text_blocks_.size() - 1;
    text_top_ = text_blocks_.back().get();
    text_left_ = kTextBlockSize;
  }
  char* at = text_top_;
  text_top_ += size;
  text_left_ -= size;
  return at;
}

void MprtEntryList::push_back(const MprtEntry& entry) {
  if (size_ % kBlockEntries == 0 && size_ / kBlockEntries == blocks_.size()) {
    // The floor is current_text_ and not the last index, because short paths still go there after
    // a long path has added its own block behind it.
    text_floor_.push_back(text_top_ == nullptr ? text_blocks_.size() : current_text_);
    blocks_.push_back(std::make_unique_for_overwrite<MprtEntry[]>(kBlockEntries));
  }
  const std::size_t n = entry.model_path.size();
  char* text = n == 0 ? nullptr : text_room(n);
  if (n != 0) std::memcpy(text, entry.model_path.data(), n);
  MprtEntry& slot = blocks_[size_ / kBlockEntries][size_ % kBlockEntries];
  slot = entry;
  slot.model_path = {text, n};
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
  size_ = other.size_;
  released_blocks_ = other.released_blocks_;
  released_text_ = other.released_text_;
  // The plain members were only copied, so without this `other` would keep a size and a text
  // pointer into memory it no longer owns.
  other.clear();
  return *this;
}

void MprtEntryList::release_before(std::size_t index) noexcept {
  // Rounds down to whole blocks: with blocks of 4, index 10 would free blocks 0 and 1 and keep
  // entries 8 and 9.
  const std::size_t done_blocks = std::min(index, size_) / kBlockEntries;
  for (; released_blocks_ < done_blocks; ++released_blocks_) blocks_[released_blocks_].reset();
  // Text blocks before the floor of the first block still in use hold no
  // path of an entry after `index`.
  const std::size_t done_text = done_blocks < text_floor_.size() ? text_floor_[done_blocks]
                                                                 : (index >= size_ ? text_blocks_.size() : 0);
  for (; released_text_ < done_text; ++released_text_) text_blocks_[released_text_].reset();
}

void MprtEntryList::clear() noexcept {
  blocks_.clear();
  text_floor_.clear();
  text_blocks_.clear();
  current_text_ = 0;
  text_top_ = nullptr;
  text_left_ = 0;
  size_ = 0;
  released_blocks_ = 0;
  released_text_ = 0;
}

}  // namespace orvane
