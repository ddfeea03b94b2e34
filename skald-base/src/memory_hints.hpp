// Hints to the operating system about how the process uses its memory.
#pragma once

#include <cstddef>

namespace skald {

// Asks for `size` bytes at `start`, about to be filled front to back, to be
// backed by large pages where the system offers them: a tree of a million
// entries otherwise spends a third of its build time in page faults. Only a
// hint; it changes no contents and may do nothing.
void advise_large_pages(void* start, std::size_t size) noexcept;

}  // namespace skald
