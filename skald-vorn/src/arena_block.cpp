#include "skald/arena_block.hpp"

#include <new>
#include <vector>

#include "memory_hints.hpp"

namespace skald {
namespace {

// Per thread, so that recycling needs no lock; a chunk given back on another
// thread than the one that took it simply joins that thread's chunks.
struct IdleChunks {
  std::vector<std::byte*> chunks;
  IdleChunks() { chunks.reserve(kMaxIdleArenaChunks); }
  IdleChunks(const IdleChunks&) = delete;
  IdleChunks& operator=(const IdleChunks&) = delete;
  ~IdleChunks() {
    for (std::byte* chunk : chunks) ::operator delete (chunk, std::align_val_t{kArenaChunkSize});
  }
};

IdleChunks& idle() {
  thread_local IdleChunks chunks;
  return chunks;
}

}  // namespace

void ArenaBlockRelease::operator()(std::byte* block) const noexcept {
  if (size_ == kArenaChunkSize) {
    IdleChunks& pool = idle();
    // The room was reserved up front, so keeping a chunk never allocates.
    if (pool.chunks.size() < kMaxIdleArenaChunks) {
      pool.chunks.push_back(block);
      return;
    }
    ::operator delete (block, std::align_val_t{kArenaChunkSize});
    return;
  }
  ::operator delete (block, std::align_val_t{alignment_});
}

ArenaBlock allocate_arena_block(std::size_t size, std::size_t alignment) {
  if (size == kArenaChunkSize) {
    IdleChunks& pool = idle();
    if (!pool.chunks.empty()) {
      std::byte* chunk = pool.chunks.back();
      pool.chunks.pop_back();
      return ArenaBlock(chunk, ArenaBlockRelease(size, kArenaChunkSize));
    }
    auto* chunk = static_cast<std::byte*>(::operator new (size, std::align_val_t{kArenaChunkSize}));
    advise_large_pages(chunk, size);
    return ArenaBlock(chunk, ArenaBlockRelease(size, kArenaChunkSize));
  }
  auto* block = static_cast<std::byte*>(::operator new (size, std::align_val_t{alignment}));
  return ArenaBlock(block, ArenaBlockRelease(size, alignment));
}

std::size_t idle_arena_chunks() noexcept { return idle().chunks.size(); }

}  // namespace skald
