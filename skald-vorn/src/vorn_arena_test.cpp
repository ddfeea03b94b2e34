#include "vorn_arena.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace skald::detail {
namespace {

std::size_t page_offset(const std::byte* at) {
  return reinterpret_cast<std::uintptr_t>(at) % VornArena::kPageSize;
}

// Objects, grown or not, stay inside one page, after its owner word, and
// 16 bytes can be read from anywhere in them without leaving the page (the
// writer copies values in whole 16-byte pieces).
TEST(VornArena, ObjectsKeepToTheirPageAndLeaveItsEndFree) {
  constexpr std::size_t kPiece = 16;
  int owner = 0;
  VornArena arena(&owner);
  constexpr std::size_t kSizes[] = {4, 8, 12, 20, 24, 32, 52, 100};
  for (std::size_t i = 0; i < 20000; ++i) {
    const VornArena::Placed placed = arena.allocate_object(kSizes[i % std::size(kSizes)]);
    std::size_t taken = VornArena::round_up(kSizes[i % std::size(kSizes)]);
    // Every third object grows for as long as its page lets it.
    if (i % 3 == 0)
      while (arena.try_extend_object(placed.at + taken, 4)) taken += 4;
    ASSERT_GE(page_offset(placed.at), sizeof(void*));
    ASSERT_LE(page_offset(placed.at) + taken - 1 + kPiece, VornArena::kPageSize) << i;
    ASSERT_EQ(VornArena::owner_of(placed.at), &owner);
    ASSERT_EQ(arena.at(placed.ref), placed.at);
  }
}

// Objects that are given back free their pages for the next ones: a
// million short-lived objects take no more memory than a few pages.
TEST(VornArena, ReleasedObjectsGiveTheirPagesBack) {
  int owner = 0;
  VornArena arena(&owner);
  std::vector<const std::byte*> recent, kept;
  for (std::size_t i = 0; i < 1'000'000; ++i) {
    recent.push_back(arena.allocate_object(4 + 4 * (i % 40)).at);
    // Released in batches; one in a hundred only at the end.
    if (recent.size() == 900) {
      for (std::size_t k = 0; k < recent.size(); ++k) {
        if (k % 100 == 0 && kept.size() < 200)
          kept.push_back(recent[k]);
        else
          arena.release_object(recent[k]);
      }
      recent.clear();
    }
  }
  EXPECT_LE(arena.bytes_held(), std::size_t{8} << 20);
  for (const std::byte* at : kept) EXPECT_EQ(VornArena::owner_of(at), &owner);
  for (const std::byte* at : kept) arena.release_object(at);
  for (const std::byte* at : recent) arena.release_object(at);
}

}  // namespace
}  // namespace skald::detail
