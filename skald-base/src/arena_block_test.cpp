/*
 * Checks how arena blocks are recycled: blocks of kArenaChunkSize go to a bounded idle list of the
 * calling thread when destroyed, and blocks of other sizes bypass it. The tests share that list,
 * so what one leaves idle is the starting state of the next in the same process. Inner scopes end
 * the blocks' lifetimes before the idle count is read.
 */
#include "skald/arena_block.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <vector>

namespace skald {
namespace {

bool aligned(const std::byte* p, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

TEST(ArenaBlock, GivenBackChunksAreHandedOutAgain) {
  // Addresses are only compared, never read through, once their chunks are given back.
  std::set<const std::byte*> seen;
  {
    std::vector<ArenaBlock> chunks;
    for (std::size_t i = 0; i < kMaxIdleArenaChunks; ++i) {
      chunks.push_back(allocate_arena_block(kArenaChunkSize));
      ASSERT_TRUE(aligned(chunks.back().get(), kArenaChunkSize));
      std::memset(chunks.back().get(), 0xA5, kArenaChunkSize);  // the whole chunk is usable
      seen.insert(chunks.back().get());
    }
  }
  const std::size_t idle = idle_arena_chunks();
  EXPECT_EQ(idle, kMaxIdleArenaChunks);
  // Served from the idle list, so the address is a known one and the count drops by one.
  ArenaBlock again = allocate_arena_block(kArenaChunkSize);
  EXPECT_TRUE(seen.contains(again.get()));
  EXPECT_EQ(idle_arena_chunks(), idle - 1);
}

TEST(ArenaBlock, OnlyAFewChunksStayIdleUntilReleased) {
  // Must exceed kMaxIdleArenaChunks, so that giving all 40 back overfills the list and the surplus
  // goes to the system.
  constexpr std::size_t kChunks = 40;
  release_idle_arena_chunks();
  {
    std::vector<ArenaBlock> chunks;
    for (std::size_t i = 0; i < kChunks; ++i) chunks.push_back(allocate_arena_block(kArenaChunkSize));
    EXPECT_EQ(idle_arena_chunks(), 0u);
  }
  EXPECT_EQ(idle_arena_chunks(), kMaxIdleArenaChunks);
  EXPECT_TRUE(release_idle_arena_chunks());
  EXPECT_EQ(idle_arena_chunks(), 0u);
  EXPECT_FALSE(release_idle_arena_chunks());
  // New chunks come from the system again, whole and aligned.
  ArenaBlock fresh = allocate_arena_block(kArenaChunkSize);
  EXPECT_TRUE(aligned(fresh.get(), kArenaChunkSize));
  std::memset(fresh.get(), 0x3C, kArenaChunkSize);
}

// operator new calls the new-handler when an allocation fails and tries
// again when it returns.
TEST(ArenaBlock, FailedAllocationGetsTheIdleChunksFirst) {
  install_arena_new_handler();
  {
    // Takes an idle chunk if there is one, so the count below is 1 only when at most one was idle
    // before; the previous test leaves one.
    ArenaBlock idle = allocate_arena_block(kArenaChunkSize);
  }
  ASSERT_EQ(idle_arena_chunks(), 1u);
  const std::new_handler on_failure = std::get_new_handler();
  ASSERT_NE(on_failure, nullptr);
  on_failure();  // returns: try again
  EXPECT_EQ(idle_arena_chunks(), 0u);
  // With nothing left to give back, the allocation fails.
  EXPECT_THROW(on_failure(), std::bad_alloc);
}

TEST(ArenaBlock, OtherSizesKeepTheirAlignmentAndAreNotKept) {
  const std::size_t idle = idle_arena_chunks();
  // 49152 bytes, which must differ from kArenaChunkSize to take the operator new path.
  constexpr std::size_t kSize = std::size_t{3} * 16384;
  for (std::size_t alignment : {std::size_t{1}, std::size_t{16}, std::size_t{16384}}) {
    ArenaBlock block = allocate_arena_block(kSize, alignment);
    EXPECT_TRUE(aligned(block.get(), alignment));
    std::memset(block.get(), 0x5A, kSize);
  }
  EXPECT_EQ(idle_arena_chunks(), idle);
}

}  // namespace
}  // namespace skald
