// Giving memory that a process still holds back to the operating system.
#pragma once

#include <cstddef>

namespace skald {

// Tells the system that the whole pages inside the `size` bytes at `start`
// are no longer needed: it may take their memory back at once, and their
// contents become unspecified (they read as zero where it does). The memory
// stays the caller's, to be written again or freed as before. Only a hint;
// it may do nothing.
void release_pages(void* start, std::size_t size) noexcept;

}  // namespace skald
