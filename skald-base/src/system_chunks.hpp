// Memory for arena chunks from the operating system itself, so that a chunk
// given back leaves the process at once: the C library's heap keeps large
// blocks that it once handed out and raises its threshold for taking new
// ones from the system, so that a big file's memory would stay with the
// process for the next file.
#pragma once

#include <cstddef>

namespace skald {

// `size` bytes aligned to `size`, contents unspecified. Requires: `size` is a
// power of two and a multiple of the system's page size. Throws
// std::bad_alloc when the system has no memory to give.
std::byte* allocate_system_chunk(std::size_t size);

// Gives back a chunk from allocate_system_chunk(size).
void free_system_chunk(std::byte* chunk, std::size_t size) noexcept;

}  // namespace skald
