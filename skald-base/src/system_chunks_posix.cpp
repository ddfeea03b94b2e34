#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "system_chunks.hpp"

namespace skald {
namespace {

std::byte* map(std::size_t size) {
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return at == MAP_FAILED ? nullptr : static_cast<std::byte*>(at);
}

bool is_aligned(const std::byte* at, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(at) % alignment == 0;
}

}  // namespace

std::byte* allocate_system_chunk(std::size_t size) {
  // Linux places mappings of this size on large-page boundaries already; the
  // room for aligning it by hand is taken only when it did not.
  std::byte* chunk = map(size);
  if (chunk != nullptr && is_aligned(chunk, size)) return chunk;
  if (chunk != nullptr) ::munmap(chunk, size);
  std::byte* room = map(2 * size);
  if (room == nullptr) throw std::bad_alloc();
  const std::size_t head = (size - reinterpret_cast<std::uintptr_t>(room) % size) % size;
  if (head != 0) ::munmap(room, head);
  ::munmap(room + head + size, size - head);
  return room + head;
}

void free_system_chunk(std::byte* chunk, std::size_t size) noexcept { ::munmap(chunk, size); }

}  // namespace skald
