#include "skald/vorn_walk.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace skald {
namespace {

TEST(VornPreorder, VisitsEveryNodeInFileOrderWithItsDepth) {
  // root > a > (a1 > a1x), a2 ; root > b, made in that order, so that a1
  // and a are sealed while the others are still built.
  VornNode root = VornNode::make_root();
  VornNode& a = root.add_child(VornNodeId::inst);
  a.add_child(VornNodeId::file).add_child(VornNodeId::file);
  a.add_child(VornNodeId::file);
  root.add_child(VornNodeId::inst);
  std::vector<std::pair<std::uint64_t, std::size_t>> seen;
  VornPreorder walk(root);
  while (const std::optional<VornTreeNode> node = walk.next())
    seen.emplace_back(node->hash() - kVornFirstHash, walk.depth());
  const std::vector<std::pair<std::uint64_t, std::size_t>> expected = {{0, 0}, {1, 1}, {2, 2},
                                                                       {3, 3}, {4, 2}, {5, 1}};
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(walk.next());

  VornNode alone = VornNode::make_root();
  VornPreorder single(alone);
  EXPECT_EQ(single.next().transform([](const VornTreeNode& n) { return n.hash(); }),
            std::optional<std::uint64_t>(kVornFirstHash));
  EXPECT_EQ(single.depth(), 0u);
  EXPECT_FALSE(single.next());
}

}  // namespace
}  // namespace skald
