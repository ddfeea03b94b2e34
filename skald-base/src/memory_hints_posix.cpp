#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "memory_hints.hpp"

namespace skald {

void advise_large_pages(void* start, std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
  // madvise wants a page-aligned start; the kernel backs whole 2 MiB spans
  // inside the range with huge pages when transparent huge pages are enabled.
  constexpr std::size_t kPage = 4096;
  const std::size_t skip = (kPage - reinterpret_cast<std::uintptr_t>(start) % kPage) % kPage;
  if (size > skip) ::madvise(static_cast<std::byte*>(start) + skip, size - skip, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}

}  // namespace skald
