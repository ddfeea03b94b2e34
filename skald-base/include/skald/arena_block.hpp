// Blocks of memory for arenas: the entry lists and trees of big files.
//
// A million-entry file needs hundreds of megabytes held briefly, and fresh
// pages from the system cost about as much to fault in as the work done in
// them. Blocks of exactly kArenaChunkSize are therefore recycled: the memory
// a file's entries give back as they are converted is where its tree grows.
// Only a few chunks (kMaxIdleArenaChunks) are kept idle; the rest go back to
// the system at once, so that a big file's memory is gone before the next
// file begins and no file's outcome depends on the files before it. When an
// allocation anywhere fails while chunks are idle, they are given back and
// the allocation is tried again.
#pragma once

#include <cstddef>
#include <memory>

namespace skald {

// The size of a recycled block, and its alignment.
inline constexpr std::size_t kArenaChunkSize = std::size_t{2} << 20;

// The most chunks a thread keeps idle for reuse.
inline constexpr std::size_t kMaxIdleArenaChunks = 2;

class ArenaBlockRelease {
 public:
  ArenaBlockRelease() = default;
  ArenaBlockRelease(std::size_t size, std::size_t alignment) : size_(size), alignment_(alignment) {}
  void operator()(std::byte* block) const noexcept;

 private:
  std::size_t size_ = 0;
  std::size_t alignment_ = 0;
};

// Owns one block; destroying it gives the block back.
using ArenaBlock = std::unique_ptr<std::byte, ArenaBlockRelease>;

// `size` bytes aligned to `alignment`, contents unspecified. A block of
// exactly kArenaChunkSize is aligned to that size whatever `alignment` says;
// it is an idle chunk of the calling thread when there is one, else new
// memory taken from the system itself, which goes back to it when the chunk
// is not kept idle. Requires: size > 0 and
// `alignment` a power of two. Throws std::bad_alloc when memory runs out
// (after giving back the idle chunks).
ArenaBlock allocate_arena_block(std::size_t size, std::size_t alignment = alignof(std::max_align_t));

// Makes an allocation that fails for want of memory give back the calling
// thread's idle chunks and try again, before whatever new-handler was in
// place runs. Call once, from main, before the first chunk is taken; later
// calls do nothing.
void install_arena_new_handler();

// Returns the calling thread's idle chunks to the system, for a program that
// is done with big files for a while. Returns whether there were any.
bool release_idle_arena_chunks() noexcept;

// The chunks the calling thread holds for reuse.
std::size_t idle_arena_chunks() noexcept;

}  // namespace skald
