#include "mprt_file.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "skald/arena_block.hpp"

namespace orvane {
namespace {

std::string path_of(std::size_t k) {
  // Lengths vary, so that paths end at every offset of the text blocks.
  std::string name = "m";
  name += std::to_string(k);
  name.append(k % 37, 'x');
  std::string path = name;
  path += '/';
  path += name;
  path += "_LOD0.vorn";
  return path;
}

MprtEntry entry_of(std::size_t k, const std::string& path) {
  const float f = static_cast<float>(k);
  return {path, {f, f + 1, f + 2}, {f, -f, 0.5f, 1}, {f, f, f}};
}

void expect_entry(const MprtEntry& got, std::size_t k, const std::string& path) {
  const MprtEntry want = entry_of(k, path);
  ASSERT_EQ(got.model_path, path) << k;
  ASSERT_EQ(got.position, want.position) << k;
  ASSERT_EQ(got.rotation, want.rotation) << k;
  ASSERT_EQ(got.scale, want.scale) << k;
}

// The growing first blocks and several full ones, text blocks filled to their
// ends, paths longer than a young text block, long paths that take blocks of
// their own and empty ones: every entry reads back as added, by
// index and by iteration, after the scratch text it was copied from is gone.
TEST(MprtEntryList, HoldsCopiesOfEntriesAcrossBlocks) {
  const std::size_t count = 3 * MprtEntryList::kBlockEntries + 17;
  std::vector<std::string> paths;
  MprtEntryList list;
  for (std::size_t k = 0; k < count; ++k) {
    std::string path = k % 8000 == 999 ? std::string(MprtEntryList::kTextBlockSize / 2, 'L')
                       : k % 300 == 11 ? std::string(MprtEntryList::kFirstTextBlockSize + 5, 'M')
                       : k % 500 == 7  ? std::string()
                                       : path_of(k);
    std::string scratch = path;
    list.push_back(entry_of(k, scratch));
    scratch.assign(scratch.size(), '?');
    paths.push_back(std::move(path));
  }
  ASSERT_EQ(list.size(), count);
  for (std::size_t k = 0; k < count; ++k) expect_entry(list[k], k, paths[k]);
  std::size_t k = 0;
  for (const MprtEntry& e : list) {
    expect_entry(e, k, paths[k]);
    ++k;
  }
  EXPECT_EQ(k, count);
}

// Consuming visits every entry in order and intact (a block released too
// early would be caught here or by the address sanitizer), gives the memory
// of visited blocks back on the way, and leaves the list empty and usable.
TEST(MprtEntryList, ConsumingVisitsEveryEntryAndReleasesBehindItself) {
  const std::size_t count = 2 * MprtEntryList::kBlockEntries + 5;
  std::vector<std::string> paths;
  MprtEntryList list;
  for (std::size_t k = 0; k < count; ++k) {
    paths.push_back(k % 8000 == 3 ? std::string(MprtEntryList::kTextBlockSize, 'L') : path_of(k));
    list.push_back(entry_of(k, paths.back()));
  }
  skald::release_idle_arena_chunks();
  // The first entry of the second full-size block: the first one is done.
  const std::size_t second_full_block = 2 * MprtEntryList::kBlockEntries - MprtEntryList::kFirstBlockEntries;
  std::size_t idle_there = 0;
  std::size_t k = 0;
  list.consume([&](const MprtEntry& e) {
    expect_entry(e, k, paths[k]);
    if (k == second_full_block) idle_there = skald::idle_arena_chunks();
    ++k;
  });
  EXPECT_EQ(k, count);
  EXPECT_GE(idle_there, 1u);
  EXPECT_TRUE(list.empty());
  list.push_back(entry_of(1, paths[1]));
  expect_entry(list[0], 1, paths[1]);
}

TEST(MprtEntryList, MovingKeepsTheTextAndEmptiesTheSource) {
  MprtEntryList list;
  for (std::size_t k = 0; k < 10; ++k) list.push_back(entry_of(k, path_of(k)));
  MprtEntryList moved(std::move(list));
  EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): the contract says empty
  MprtEntryList assigned;
  assigned.push_back(entry_of(99, path_of(99)));
  assigned = std::move(moved);
  EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
  ASSERT_EQ(assigned.size(), 10u);
  for (std::size_t k = 0; k < 10; ++k) expect_entry(assigned[k], k, path_of(k));
  list.push_back(entry_of(3, path_of(3)));  // a moved-from list is usable again
  expect_entry(list[0], 3, path_of(3));
}

}  // namespace
}  // namespace orvane
