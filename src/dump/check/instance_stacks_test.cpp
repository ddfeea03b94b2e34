// The stack search against the pairs of all instances, on levels of many
// shapes: spread out, in clusters, all in one cube, on a line, far out.
#include "instance_stacks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace orvane::dump {
namespace {

// The groups as every pair closer than `distance` links them.
std::vector<std::vector<std::uint32_t>> groups_of_all_pairs(const InstanceColumns& columns, double distance) {
  const std::size_t n = columns.size();
  std::vector<std::uint32_t> root(n);
  std::iota(root.begin(), root.end(), 0u);
  auto find = [&](std::uint32_t i) {
    while (root[i] != i) i = root[i];
    return i;
  };
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = a + 1; b < n; ++b) {
      if (columns.model(a) != columns.model(b)) continue;
      const auto p = columns.position(a), q = columns.position(b);
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += (double{p[k]} - q[k]) * (double{p[k]} - q[k]);
      if (sum < distance * distance) root[std::max(find(a), find(b))] = std::min(find(a), find(b));
    }
  }
  std::vector<std::vector<std::uint32_t>> groups(n);
  for (std::uint32_t i = 0; i < n; ++i) groups[find(i)].push_back(i);
  std::erase_if(groups, [](const auto& group) { return group.size() < 2; });
  return groups;
}

std::vector<std::vector<std::uint32_t>> as_lists(const IndexGroups& groups) {
  std::vector<std::vector<std::uint32_t>> lists;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    lists.emplace_back(groups[g].begin(), groups[g].end());
  }
  return lists;
}

TEST(InstanceStacks, FindsTheGroupsThatAllPairsLink) {
  std::mt19937 random(7);
  struct Shape {
    const char* name;
    float spread;  // of the positions on each axis
    float offset;  // added to every position
    int models;
    bool flat;  // on a line along x
  };
  const Shape shapes[] = {{"spread out", 40, 0, 3, false}, {"in one cube", 0.3f, 0, 1, false},
                          {"dense", 6, 0, 2, false},       {"on a line", 30, 0, 1, true},
                          {"far out", 40, 1e6f, 2, false}, {"near the limit of floats", 40, 3e37f, 1, false}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (double distance : {0.5, 1.0, 2.5}) {
      InstanceColumns columns;
      std::uniform_real_distribution<float> coordinate(-shape.spread, shape.spread);
      for (int i = 0; i < 600; ++i) {
        const std::string model = "m" + std::to_string(i % shape.models);
        const float y = shape.flat ? 0 : coordinate(random);
        const float z = shape.flat ? 0 : coordinate(random);
        columns.add(model, {shape.offset + coordinate(random), y, z}, {0, 0, 0, 1}, {1, 1, 1});
      }
      columns.add("m0", {std::numeric_limits<float>::quiet_NaN(), 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
      EXPECT_EQ(as_lists(find_stacks(columns, distance)), groups_of_all_pairs(columns, distance));
    }
  }
}

}  // namespace
}  // namespace orvane::dump
