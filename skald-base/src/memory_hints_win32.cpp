#include "memory_hints.hpp"

namespace skald {

// Large pages on Windows need a privilege that ordinary users lack; the
// ordinary allocation stays.
void advise_large_pages(void*, std::size_t) noexcept {}

}  // namespace skald
