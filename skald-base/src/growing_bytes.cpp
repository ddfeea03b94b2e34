/*
 * Keeps bytes in one realloc'd block, where a call that returns false leaves the old block, size
 * and capacity as they were.
 */
#include "skald/growing_bytes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "page_release.hpp"

namespace skald {

bool GrowingBytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  // No object may be larger.
  if (capacity > static_cast<std::size_t>(PTRDIFF_MAX)) return false;
  // On failure realloc leaves the old block alone, and block_ still owns it.
  void* grown = std::realloc(block_.get(), capacity);
  if (grown == nullptr) return false;
  (void)block_.release();  // realloc has taken it over
  block_.reset(static_cast<std::byte*>(grown));
  capacity_ = capacity;
  return true;
}

void GrowingBytes::release_front(std::size_t end) noexcept { release_pages(block_.get(), end); }

bool GrowingBytes::append(std::span<const std::byte> bytes) {
  if (bytes.empty()) return true;
  if (bytes.size() > capacity_ - size_) {
    if (bytes.size() > SIZE_MAX - size_) return false;
    const std::size_t needed = size_ + bytes.size();
    // Doubling keeps repeated appends cheap: a full block of 100 grows to 200 for one more byte,
    // but to 400 for 300 more.
    if (!reserve(std::max(needed, capacity_ > SIZE_MAX / 2 ? needed : 2 * capacity_))) return false;
  }
  std::memcpy(block_.get() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return true;
}

}  // namespace skald
