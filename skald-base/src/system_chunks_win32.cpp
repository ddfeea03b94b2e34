#include <new>

#include "system_chunks.hpp"

namespace skald {

// The Windows heap takes blocks this large from the system one by one and
// gives each back when it is freed, so the ordinary aligned allocation
// serves.
std::byte* allocate_system_chunk(std::size_t size) {
  return static_cast<std::byte*>(::operator new(size, std::align_val_t{size}));
}

void free_system_chunk(std::byte* chunk, std::size_t size) noexcept {
  ::operator delete(chunk, std::align_val_t{size});
}

}  // namespace skald
