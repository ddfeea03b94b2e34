#include "skald/arena_block.hpp"

#include <new>
#include <vector>

#include "memory_hints.hpp"

namespace skald {
namespace {

// Set once the thread's idle chunks are gone: a block released later, while
// the thread ends, goes straight back to the system.
thread_local bool t_idle_chunks_gone = false;

// Per thread, so that recycling needs no lock; a chunk given back on another
// thread than the one that took it simply joins that thread's chunks.
struct IdleChunks {
  std::vector<std::byte*> chunks;
  IdleChunks() { chunks.reserve(kMaxIdleArenaChunks); }
  IdleChunks(const IdleChunks&) = delete;
  IdleChunks& operator=(const IdleChunks&) = delete;
  ~IdleChunks() {
    for (std::byte* chunk : chunks) ::operator delete (chunk, std::align_val_t{kArenaChunkSize});
    t_idle_chunks_gone = true;
  }
};

// The calling thread's idle chunks, or null once they are gone.
IdleChunks* idle() {
  if (t_idle_chunks_gone) return nullptr;
  thread_local IdleChunks chunks;
  return &chunks;
}

}  // namespace

void ArenaBlockRelease::operator()(std::byte* block) const noexcept {
  // The room was reserved up front, so keeping a chunk never allocates.
  if (IdleChunks* pool = size_ == kArenaChunkSize ? idle() : nullptr;
      pool != nullptr && pool->chunks.size() < kMaxIdleArenaChunks) {
    pool->chunks.push_back(block);
    return;
  }
  ::operator delete (block, std::align_val_t{alignment_});
}

ArenaBlock allocate_arena_block(std::size_t size, std::size_t alignment) {
  if (size != kArenaChunkSize) {
    auto* block = static_cast<std::byte*>(::operator new (size, std::align_val_t{alignment}));
    return ArenaBlock(block, ArenaBlockRelease(size, alignment));
  }
  const ArenaBlockRelease release(size, kArenaChunkSize);
  if (IdleChunks* pool = idle(); pool != nullptr && !pool->chunks.empty()) {
    std::byte* chunk = pool->chunks.back();
    pool->chunks.pop_back();
    return ArenaBlock(chunk, release);
  }
  auto* chunk = static_cast<std::byte*>(::operator new (size, std::align_val_t{kArenaChunkSize}));
  advise_large_pages(chunk, size);
  return ArenaBlock(chunk, release);
}

std::size_t idle_arena_chunks() noexcept {
  const IdleChunks* pool = idle();
  return pool == nullptr ? 0 : pool->chunks.size();
}

}  // namespace skald
