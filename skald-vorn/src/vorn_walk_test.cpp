/*
 * Checks the order and depths that a pre-order walk reports, on a small branching tree and on a
 * lone root, and that the walk yields null once it is done.
 */
#include "skald/vorn_walk.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace skald {
namespace {

TEST(VornPreorder, VisitsEveryNodeInFileOrderWithItsDepth) {
  // root > a > (a1 > a1x), a2 ; root > b
  VornNode root = VornNode::make_root();
  VornNode& a = root.add_child(VornNodeId::inst);
  // Added before the children of `a`, yet expected last: a walk in order of creation would fail
  // here.
  VornNode& b = root.add_child(VornNodeId::inst);
  VornNode& a1 = a.add_child(VornNodeId::file);
  VornNode& a2 = a.add_child(VornNodeId::file);
  VornNode& a1x = a1.add_child(VornNodeId::file);
  std::vector<std::pair<const VornNode*, std::size_t>> seen;
  VornPreorder walk(root);
  while (const VornNode* node = walk.next()) seen.emplace_back(node, walk.depth());
  const std::vector<std::pair<const VornNode*, std::size_t>> expected = {{&root, 0}, {&a, 1},  {&a1, 2},
                                                                         {&a1x, 3},  {&a2, 2}, {&b, 1}};
  EXPECT_EQ(seen, expected);
  // Asking again after the end must give null again, not restart the walk.
  EXPECT_EQ(walk.next(), nullptr);

  VornNode alone = VornNode::make_root();
  VornPreorder single(alone);
  EXPECT_EQ(single.next(), &alone);
  EXPECT_EQ(single.depth(), 0u);
  EXPECT_EQ(single.next(), nullptr);
}

}  // namespace
}  // namespace skald
