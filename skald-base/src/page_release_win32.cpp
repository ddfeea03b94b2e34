#include "page_release.hpp"

namespace skald {

// Windows has no way to drop a part of a heap block's pages that leaves the
// block intact for the heap; the memory stays until the block is freed.
void release_pages(void*, std::size_t) noexcept {}

}  // namespace skald
