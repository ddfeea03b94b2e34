#include <sys/mman.h>

#include <cstdint>

#include "page_release.hpp"

namespace skald {

void release_pages(void* start, std::size_t size) noexcept {
  // Only pages that lie wholly inside the range: the bytes around it may be
  // someone else's (the C library keeps its own data beside a block).
  constexpr std::uintptr_t kPage = 4096;
  const auto first = (reinterpret_cast<std::uintptr_t>(start) + kPage - 1) / kPage * kPage;
  const auto end = (reinterpret_cast<std::uintptr_t>(start) + size) / kPage * kPage;
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace skald
