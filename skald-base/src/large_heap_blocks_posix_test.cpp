// Large blocks come from the system however large the blocks freed before.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "skald/large_heap_blocks.hpp"

namespace skald {
namespace {

#if defined(__GLIBC__)
struct Free {
  void operator()(void* block) const noexcept { std::free(block); }
};
using HeapBlock = std::unique_ptr<void, Free>;

// Through a volatile pointer, so that the compiler keeps each allocation.
HeapBlock allocate(std::size_t size) {
  void* volatile block = std::malloc(size);
  return HeapBlock(block);
}

TEST(LargeHeapBlocks, ComeFromTheSystemAfterLargerOnesWereFreed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's heap";
#endif
  release_large_heap_blocks_when_freed();
  constexpr std::size_t kFirst = std::size_t{8} << 20, kNext = std::size_t{4} << 20;
  // Freed, this one would raise the heap's threshold above the next.
  HeapBlock first = allocate(kFirst);
  ASSERT_NE(first, nullptr);
  std::memset(first.get(), 1, kFirst);
  first.reset();

  const std::size_t mapped = ::mallinfo2().hblkhd;
  HeapBlock next = allocate(kNext);
  ASSERT_NE(next, nullptr);
  EXPECT_GE(::mallinfo2().hblkhd, mapped + kNext);
  next.reset();
  EXPECT_EQ(::mallinfo2().hblkhd, mapped);
}
#endif

}  // namespace
}  // namespace skald
