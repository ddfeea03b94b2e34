#include "instance_diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace orvane::dump {
namespace {

constexpr std::array<float, 4> kNoTurn = {0, 0, 0, 1};
constexpr std::array<float, 4> kHalfTurn = {0, 1, 0, 0};
constexpr std::array<float, 3> kUnit = {1, 1, 1};

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
const float kNan = from_bits(0x7FC00000);
const float kOtherNan = from_bits(0x7FC00001);

MapInstance at(std::uint32_t model, float x, float y = 0, float z = 0,
               std::array<float, 4> rotation = kNoTurn, std::array<float, 3> scale = kUnit) {
  return {model, {x, y, z}, rotation, scale};
}

using Change = std::tuple<std::uint8_t, std::size_t, std::size_t>;
constexpr std::size_t kNone = kNoIndex;

std::vector<Change> changes_of(const InstanceDiff& diff) {
  std::vector<Change> changes;
  for (const InstanceChange& change : diff.changes)
    changes.emplace_back(change.kinds, change.old_index, change.new_index);
  return changes;
}

struct DiffCase {
  std::string name;
  std::vector<MapInstance> old_instances;
  std::vector<MapInstance> new_instances;
  std::size_t unchanged;
  std::vector<Change> changes;
};

// Models: 0 rock, 1 tree, 2 crate, 3 bush.
const std::vector<DiffCase> kCases = {
    {"empty maps", {}, {}, 0, {}},
    {"the same instances in another order",
     {at(0, 1), at(1, 2), at(0, 3)},
     {at(0, 3), at(0, 1), at(1, 2)},
     3,
     {}},
    {"each kind of change",
     {at(0, 1), at(0, 2), at(0, 3), at(1, 4), at(1, 5), at(3, 6)},
     {at(0, 1.5f), at(0, 2, 0, 0, kHalfTurn), at(0, 3, 0, 0, kNoTurn, {2, 2, 2}), at(2, 4), at(1, 7)},
     0,
     {{kMoved, 0, 0},
      {kRotated, 1, 1},
      {kRescaled, 2, 2},
      {kReplaced, 3, 3},
      {kMoved, 4, 4},
      {kRemoved, 5, kNone}}},
    {"changes at once",
     {at(0, 1), at(0, 2)},
     {at(0, 1.5f, 0, 0, kHalfTurn, {3, 3, 3}), at(1, 2, 0, 0, kHalfTurn)},
     0,
     {{kMoved | kRotated | kRescaled, 0, 0}, {kReplaced | kRotated, 1, 1}}},
    {"an insertion at the top shifts every index",
     {at(0, 1), at(1, 2), at(2, 3), at(0, 4)},
     {at(2, 9), at(0, 1), at(1, 2), at(2, 3), at(0, 4)},
     4,
     {{kAdded, kNone, 0}}},
    {"a removal at the top shifts every index",
     {at(2, 9), at(0, 1), at(1, 2), at(2, 3)},
     {at(0, 1), at(1, 2), at(2, 3)},
     3,
     {{kRemoved, 0, kNone}}},
    {"duplicates pair as a multiset, in index order",
     {at(0, 1), at(0, 1), at(0, 1)},
     {at(0, 1), at(0, 1)},
     2,
     {{kRemoved, 2, kNone}}},
    {"instances at one place pair identical ones first",
     {at(0, 1, 0, 0, kHalfTurn), at(0, 1, 0, 0, {0, 0, 1, 0})},
     {at(0, 1, 0, 0, {1, 0, 0, 0}), at(0, 1, 0, 0, kHalfTurn)},
     1,
     {{kRotated, 1, 0}}},
    {"at one place before nearer ones",
     {at(0, 5, 0, 0, kHalfTurn)},
     {at(0, 5.5f), at(0, 5)},
     0,
     {{kRotated, 0, 1}, {kAdded, kNone, 0}}},
    {"a tie in NEW goes to the lower index",
     {at(0, 0)},
     {at(0, 1), at(0, -1)},
     0,
     {{kMoved, 0, 0}, {kAdded, kNone, 1}}},
    {"a tie in NEW goes to the lower index, mirrored",
     {at(0, 0)},
     {at(0, -1), at(0, 1)},
     0,
     {{kMoved, 0, 0}, {kAdded, kNone, 1}}},
    {"a tie in OLD goes to the lower index",
     {at(0, 1), at(0, -1)},
     {at(0, 0)},
     0,
     {{kMoved, 0, 0}, {kRemoved, 1, kNone}}},
    {"the closest pair of all first, not the first instance's nearest",
     {at(0, 0), at(0, 5)},
     {at(0, 4), at(0, 100)},
     0,
     {{kMoved, 0, 1}, {kMoved, 1, 0}}},
    {"nearest only within a model",
     {at(0, 0), at(1, 10)},
     {at(1, 1), at(0, 9)},
     0,
     {{kMoved, 0, 1}, {kMoved, 1, 0}}},
    {"a model's own instance before another model at the same place",
     {at(0, 1)},
     {at(1, 1), at(0, 50)},
     0,
     {{kMoved, 0, 1}, {kAdded, kNone, 0}}},
    {"-0 and 0 are other positions, at no distance",
     {at(0, -0.0f), at(1, 3)},
     {at(0, 0.0f), at(1, 3)},
     1,
     {{kMoved, 0, 0}}},
    {"a NaN position pairs by its bits",
     {at(0, kNan, 1, 2), at(0, kNan, 1, 2)},
     {at(0, kNan, 1, 2, kHalfTurn), at(0, kNan, 1, 2)},
     1,
     {{kRotated, 1, 0}}},
    {"a NaN of other bits is another position, at no distance",
     {at(0, kNan)},
     {at(0, kOtherNan)},
     0,
     {{kRemoved, 0, kNone}, {kAdded, kNone, 0}}},
    {"an infinite position has no distance either",
     {at(0, std::numeric_limits<float>::infinity())},
     {at(0, 1)},
     0,
     {{kRemoved, 0, kNone}, {kAdded, kNone, 0}}},
    {"a NaN position is replaced by its bits", {at(0, kNan)}, {at(1, kNan)}, 0, {{kReplaced, 0, 0}}},
    {"NaN rotations and scales compare by bits",
     {at(0, 1, 0, 0, {kNan, 0, 0, 1}), at(0, 2, 0, 0, kNoTurn, {kNan, 1, 1})},
     {at(0, 1, 0, 0, {kNan, 0, 0, 1}), at(0, 2, 0, 0, kNoTurn, {kOtherNan, 1, 1})},
     1,
     {{kRescaled, 1, 1}}},
    {"the largest floats are far apart, not infinitely",
     {at(0, -3.4e38f), at(0, 3.4e38f)},
     {at(0, 3.3e38f), at(0, -3.3e38f)},
     0,
     {{kMoved, 0, 1}, {kMoved, 1, 0}}},
    {"everything removed", {at(0, 1), at(1, 2)}, {}, 0, {{kRemoved, 0, kNone}, {kRemoved, 1, kNone}}},
    {"everything added", {}, {at(0, 1), at(1, 2)}, 0, {{kAdded, kNone, 0}, {kAdded, kNone, 1}}},
};

void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class DiffInstancesTable : public testing::TestWithParam<DiffCase> {};

TEST_P(DiffInstancesTable, PairsAsDescribed) {
  const DiffCase& c = GetParam();
  const InstanceDiff diff = diff_instances(c.old_instances, c.new_instances);
  EXPECT_EQ(diff.unchanged, c.unchanged);
  EXPECT_EQ(changes_of(diff), c.changes);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiffInstancesTable, testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// Points on a coarse lattice, so that equal distances are common.
std::vector<MapInstance> lattice_cloud(std::mt19937& random, std::size_t count, std::uint32_t models) {
  std::vector<MapInstance> instances;
  for (std::size_t i = 0; i < count; ++i) {
    const auto coordinate = [&] { return static_cast<float>(static_cast<int>(random() % 21) - 10); };
    instances.push_back(
        at(static_cast<std::uint32_t>(random() % models), coordinate(), coordinate(), coordinate()));
  }
  return instances;
}

// Step 2 by exhaustive search: the closest unpaired pair of one model, ties
// by OLD index, then NEW index, until none is left. (Instances at the same
// position, which the matcher pairs first, are at distance 0 and pair here
// first too, in the same order.)
std::vector<std::size_t> brute_force_nearest(const std::vector<MapInstance>& olds,
                                             const std::vector<MapInstance>& news) {
  std::vector<std::size_t> partner(olds.size(), kNoIndex);
  std::vector<bool> taken(news.size());
  for (;;) {
    std::tuple<double, std::size_t, std::size_t> best{std::numeric_limits<double>::infinity(), 0, 0};
    bool found = false;
    for (std::size_t i = 0; i < olds.size(); ++i) {
      if (partner[i] != kNoIndex) continue;
      for (std::size_t j = 0; j < news.size(); ++j) {
        if (taken[j] || olds[i].model != news[j].model) continue;
        double d = 0;
        for (std::size_t k = 0; k < 3; ++k) {
          const double delta = static_cast<double>(olds[i].position[k]) - news[j].position[k];
          d += delta * delta;
        }
        const std::tuple<double, std::size_t, std::size_t> candidate{d, i, j};
        if (!found || candidate < best) best = candidate;
        found = true;
      }
    }
    if (!found) return partner;
    partner[std::get<1>(best)] = std::get<2>(best);
    taken[std::get<2>(best)] = true;
  }
}

TEST(DiffInstances, NearestPairsAgreeWithAnExhaustiveSearch) {
  std::mt19937 random(20);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    // Rotations differ on every instance, so that nothing pairs as
    // identical and everything goes through the nearest search.
    std::vector<MapInstance> olds = lattice_cloud(random, 20 + random() % 150, 3);
    std::vector<MapInstance> news = lattice_cloud(random, 20 + random() % 150, 3);
    for (MapInstance& instance : news) instance.rotation = kHalfTurn;
    const std::vector<std::size_t> expected = brute_force_nearest(olds, news);
    const InstanceDiff diff = diff_instances(olds, news);
    std::vector<std::size_t> partner(olds.size(), kNoIndex);
    for (const InstanceChange& change : diff.changes) {
      if (change.old_index != kNoIndex) partner[change.old_index] = change.new_index;
    }
    EXPECT_EQ(partner, expected);
  }
}

TEST(DiffInstances, ShuffledAndShiftedMapsPairEachInstanceWithItsOwn) {
  std::mt19937 random(7);
  std::vector<MapInstance> olds;
  for (std::size_t i = 0; i < 20000; ++i) {
    olds.push_back(at(static_cast<std::uint32_t>(random() % 40), static_cast<float>(random() % 100000) / 8,
                      static_cast<float>(random() % 64), static_cast<float>(random() % 100000) / 8));
  }
  std::vector<std::size_t> order(olds.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  std::vector<MapInstance> shuffled;
  std::vector<MapInstance> shifted;
  for (std::size_t i : order) {
    shuffled.push_back(olds[i]);
    MapInstance moved = olds[i];
    moved.position[0] += 0.01f;  // far less than the lattice's spacing
    shifted.push_back(moved);
  }
  const InstanceDiff same = diff_instances(olds, shuffled);
  EXPECT_EQ(same.unchanged, olds.size());
  EXPECT_TRUE(same.changes.empty());

  const InstanceDiff diff = diff_instances(olds, shifted);
  ASSERT_EQ(diff.changes.size(), olds.size());
  std::size_t wrong = 0;
  for (const InstanceChange& change : diff.changes) {
    EXPECT_EQ(change.kinds, kMoved);
    // Instances of one model may share a lattice point, so that either
    // pairing is as near: the partner need only be a shifted copy.
    MapInstance expected = olds[change.old_index];
    expected.position[0] += 0.01f;
    if (shifted[change.new_index].position != expected.position) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(DiffInstances, SummaryCountsPerModelMostChangedFirst) {
  ModelTable models;
  const std::uint32_t rock = models.intern("rock");
  const std::uint32_t tree = models.intern("tree");
  const std::uint32_t crate = models.intern("crate");
  const std::uint32_t bush = models.intern("bush");
  const std::vector<MapInstance> olds = {at(rock, 1), at(rock, 2),  at(rock, 3),
                                         at(tree, 4), at(crate, 5), at(bush, 6)};
  const std::vector<MapInstance> news = {
      at(rock, 1), at(rock, 2.5f, 0, 0, kHalfTurn), at(crate, 4), at(crate, 5), at(bush, 6), at(bush, 7)};
  const DiffSummary summary = summarize(diff_instances(olds, news), olds, models);
  EXPECT_EQ(summary.total.unchanged, 3u);
  EXPECT_EQ(summary.total.moved, 1u);
  EXPECT_EQ(summary.total.rotated, 1u);
  EXPECT_EQ(summary.total.replaced, 1u);
  EXPECT_EQ(summary.total.added, 1u);
  EXPECT_EQ(summary.total.removed, 1u);
  EXPECT_EQ(summary.total.changed, 4u);
  // rock: moved+rotated and removed (2); bush: added (1); crate and tree:
  // the replacement counts for both (1 each), by path.
  ASSERT_EQ(summary.models.size(), 4u);
  EXPECT_EQ(summary.models[0].model, rock);
  EXPECT_EQ(summary.models[0].counts.changed, 2u);
  EXPECT_EQ(summary.models[0].counts.unchanged, 1u);
  EXPECT_EQ(summary.models[0].counts.removed, 1u);
  EXPECT_EQ(summary.models[1].model, bush);
  EXPECT_EQ(summary.models[1].counts.unchanged, 1u);
  EXPECT_EQ(summary.models[1].counts.added, 1u);
  EXPECT_EQ(summary.models[2].model, crate);
  EXPECT_EQ(summary.models[2].counts.replaced, 1u);
  EXPECT_EQ(summary.models[2].counts.unchanged, 1u);
  EXPECT_EQ(summary.models[3].model, tree);
  EXPECT_EQ(summary.models[3].counts.replaced, 1u);
  EXPECT_EQ(summary.models[3].counts.unchanged, 0u);
}

}  // namespace
}  // namespace orvane::dump
