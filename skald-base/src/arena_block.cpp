#include "skald/arena_block.hpp"

#include <cstring>
#include <new>

#include "system_chunks.hpp"

namespace skald {
namespace {

// Set once the thread's idle chunks are gone: a block released later, while
// the thread ends, goes straight back to the system.
thread_local bool t_idle_chunks_gone = false;

void free_chunk(std::byte* chunk) noexcept { free_system_chunk(chunk, kArenaChunkSize); }

// Per thread, so that recycling needs no lock; a chunk given back on another
// thread than the one that took it simply joins that thread's chunks. Each
// idle chunk begins with a pointer to the next one, so that keeping a chunk
// never allocates.
struct IdleChunks {
  std::byte* first = nullptr;
  std::size_t count = 0;

  void push(std::byte* chunk) noexcept {
    std::memcpy(chunk, &first, sizeof first);
    first = chunk;
    ++count;
  }
  // Requires: count > 0.
  std::byte* pop() noexcept {
    std::byte* chunk = first;
    std::memcpy(&first, chunk, sizeof first);
    --count;
    return chunk;
  }
  void release() noexcept {
    while (count > 0) free_chunk(pop());
  }

  IdleChunks() = default;
  IdleChunks(const IdleChunks&) = delete;
  IdleChunks& operator=(const IdleChunks&) = delete;
  ~IdleChunks() {
    release();
    t_idle_chunks_gone = true;
  }
};

// The calling thread's idle chunks, or null once they are gone.
IdleChunks* idle() {
  if (t_idle_chunks_gone) return nullptr;
  thread_local IdleChunks chunks;
  return &chunks;
}

// The new-handler that was in place before ours, called once we have
// nothing left to give.
std::new_handler g_next_handler = nullptr;

// Called by operator new when an allocation fails: the idle chunks go back
// and the allocation is tried again; with none left it fails as it would
// have without us.
void give_back_idle_chunks() {
  if (release_idle_arena_chunks()) return;
  if (g_next_handler != nullptr) {
    g_next_handler();
    return;
  }
  throw std::bad_alloc();
}

}  // namespace

void install_arena_new_handler() {
  [[maybe_unused]] static const bool installed = [] {
    g_next_handler = std::set_new_handler(give_back_idle_chunks);
    return true;
  }();
}

void ArenaBlockRelease::operator()(std::byte* block) const noexcept {
  if (size_ != kArenaChunkSize) {
    ::operator delete(block, std::align_val_t{alignment_});
  } else if (IdleChunks* pool = idle(); pool != nullptr && pool->count < kMaxIdleArenaChunks) {
    pool->push(block);
  } else {
    free_chunk(block);
  }
}

ArenaBlock allocate_arena_block(std::size_t size, std::size_t alignment) {
  if (size != kArenaChunkSize) {
    auto* block = static_cast<std::byte*>(::operator new(size, std::align_val_t{alignment}));
    return ArenaBlock(block, ArenaBlockRelease(size, alignment));
  }
  const ArenaBlockRelease release(size, kArenaChunkSize);
  if (IdleChunks* pool = idle(); pool != nullptr && pool->count > 0) return ArenaBlock(pool->pop(), release);
  // Ordinary pages: asking for large ones made a million-entry conversion
  // faster on average but twice as unsteady, as faulting in a fresh large
  // page sometimes costs milliseconds.
  return ArenaBlock(allocate_system_chunk(size), release);
}

bool release_idle_arena_chunks() noexcept {
  IdleChunks* pool = idle();
  if (pool == nullptr || pool->count == 0) return false;
  pool->release();
  return true;
}

std::size_t idle_arena_chunks() noexcept {
  const IdleChunks* pool = idle();
  return pool == nullptr ? 0 : pool->count;
}

}  // namespace skald
