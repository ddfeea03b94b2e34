#include <sys/mman.h>

#include <cstdint>

#include "memory_hints.hpp"

namespace skald {

void advise_large_pages(void* start, std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
  // madvise wants a page-aligned start; the kernel backs whole 2 MiB spans
  // inside the range with huge pages when transparent huge pages are enabled.
  const auto page = static_cast<std::uintptr_t>(4096);
  auto begin = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
  auto end = reinterpret_cast<std::uintptr_t>(start) + size;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}

}  // namespace skald
