// Chunks that are not kept idle leave the process at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "skald/arena_block.hpp"

namespace skald {
namespace {

// Address space of this process, in bytes.
std::size_t address_space() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(ArenaBlockPosix, ChunksGivenBackLeaveTheProcess) {
  constexpr std::size_t kChunks = 40;
  release_idle_arena_chunks();
  std::vector<ArenaBlock> chunks;
  for (std::size_t i = 0; i < kChunks; ++i) chunks.push_back(allocate_arena_block(kArenaChunkSize));
  const std::size_t held = address_space();
  chunks.clear();
  EXPECT_LE(address_space() + (kChunks - kMaxIdleArenaChunks) * kArenaChunkSize, held);
  release_idle_arena_chunks();
  EXPECT_LE(address_space() + kChunks * kArenaChunkSize, held);
}

}  // namespace
}  // namespace skald
