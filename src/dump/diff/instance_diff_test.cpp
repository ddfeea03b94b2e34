/*
 * Checks how two lists of instances are paired and how the pairs are counted. Small scenes are
 * compared with change lists written by hand, and random clouds with a slow exhaustive search that
 * applies the same rules without an index. Larger scenes are judged by how many instances moved,
 * were added or were removed, by the distances moved, and by the number of search steps. The
 * scenes are built with one instance maker whose defaults leave rotation and scale neutral, so a
 * row or a test spells out just what differs. Expected changes depend on the order of the result
 * as well as its content, since whole lists are compared.
 */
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

// Quaternions with the real part last: this one is the identity, and kHalfTurn is 180 degrees
// about the y axis.
constexpr std::array<float, 4> kNoTurn = {0, 0, 0, 1};
constexpr std::array<float, 4> kHalfTurn = {0, 1, 0, 0};
constexpr std::array<float, 3> kUnit = {1, 1, 1};

// Goes through the bits because two NaNs never compare equal as floats and a literal can't choose
// the payload.
float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
// Quiet NaNs that differ in the lowest bit alone, so that a comparison by bits tells them apart.
// They are defined above kCases because its rows copy their values while it is initialized, and
// objects of one file are initialized in order of definition.
const float kNan = from_bits(0x7FC00000);
const float kOtherNan = from_bits(0x7FC00001);

// With the defaults, two instances of one model can differ in position alone. A test that wants a
// turn or another scale has to pass y and z too.
MapInstance at(std::uint32_t model, float x, float y = 0, float z = 0,
               std::array<float, 4> rotation = kNoTurn, std::array<float, 3> scale = kUnit) {
  return {model, {x, y, z}, rotation, scale};
}

using Change = std::tuple<std::uint8_t, std::size_t, std::size_t>;
constexpr std::size_t kNone = kNoIndex;

// Reduces the changes to tuples, which compare with == and print in a failure. The order is kept,
// so a comparison also checks that pairs and removals come by OLD index and additions after them
// by NEW index. The size index is dropped.
std::vector<Change> changes_of(const InstanceDiff& diff) {
  std::vector<Change> changes;
  for (const InstanceChange& change : diff.changes)
    changes.emplace_back(change.kinds, change.old_index, change.new_index);
  return changes;
}

// One row of the table. As an example, take OLD at 0 and 5 and NEW at 4 and 100. 5 and 4 are each
// other's nearest and pair. The nearest to 0 is 4, whose own nearest is 5, so 0 is removed; the
// nearest to 100 is 5, whose own nearest is 4, so 100 is added.
struct DiffCase {
  std::string name;
  std::vector<MapInstance> old_instances;
  std::vector<MapInstance> new_instances;
  std::size_t unchanged;
  // In the order that the diff reports them, with kNone as the old index of an addition and as the
  // new index of a removal.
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
    // Of places equally near, the one whose position has the lower bits:
    // 1 (0x3F800000) before -1 (0xBF800000), whatever the indices.
    {"a tie in NEW goes to the lower position bits",
     {at(0, 0)},
     {at(0, 1), at(0, -1)},
     0,
     {{kMoved, 0, 0}, {kAdded, kNone, 1}}},
    {"a tie in NEW goes to the lower position bits, mirrored",
     {at(0, 0)},
     {at(0, -1), at(0, 1)},
     0,
     {{kMoved, 0, 1}, {kAdded, kNone, 0}}},
    {"a tie in OLD goes to the lower position bits",
     {at(0, -1), at(0, 1)},
     {at(0, 0)},
     0,
     {{kRemoved, 0, kNone}, {kMoved, 1, 0}}},
    {"a removal and an addition beyond a nearer pair stay so",
     {at(0, 0), at(0, 5)},
     {at(0, 4), at(0, 100)},
     0,
     {{kRemoved, 0, kNone}, {kMoved, 1, 0}, {kAdded, kNone, 1}}},
    {"an unchanged instance between a removal and an addition keeps them apart",
     {at(0, 0), at(0, 10)},
     {at(0, 10), at(0, 20)},
     1,
     {{kRemoved, 0, kNone}, {kAdded, kNone, 1}}},
    {"a model's only instance moved far is still a move",
     {at(0, 1), at(1, -4000, 0, 2500)},
     {at(0, 1), at(1, 3000, 0, -2000)},
     1,
     {{kMoved, 1, 1}}},
    {"copies at one place move together to another",
     {at(0, 1), at(0, 1), at(0, 1)},
     {at(0, 2), at(0, 2)},
     0,
     {{kMoved, 0, 0}, {kMoved, 1, 1}, {kRemoved, 2, kNone}}},
    {"a copy taken from a stack is removed, not moved",
     {at(0, 1), at(0, 1)},
     {at(0, 1), at(0, 9)},
     1,
     {{kRemoved, 1, kNone}, {kAdded, kNone, 1}}},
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

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DiffCase. Without it a failure would dump the row's bytes instead of its name.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class DiffInstancesTable : public testing::TestWithParam<DiffCase> {};

// Runs with the default options: no tolerance, so that a single differing bit is a change, and no
// move limit.
TEST_P(DiffInstancesTable, PairsAsDescribed) {
  const DiffCase& c = GetParam();
  const InstanceDiff diff = diff_instances(c.old_instances, c.new_instances);
  EXPECT_EQ(diff.unchanged, c.unchanged);
  EXPECT_EQ(changes_of(diff), c.changes);
}

// Test names may hold only letters, digits and underscores and must be unique within the suite, so
// two rows may not differ by punctuation alone. "empty maps" becomes "empty_maps". The cast is
// needed because isalnum is undefined for negative values.
INSTANTIATE_TEST_SUITE_P(Cases, DiffInstancesTable, testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// Points on a coarse lattice, so that equal distances are common.
std::vector<MapInstance> lattice_cloud(std::mt19937& random, std::size_t count, std::uint32_t models) {
  std::vector<MapInstance> instances;
  for (std::size_t i = 0; i < count; ++i) {
    // Whole numbers from -10 to 10. The cast to int comes before the subtraction because the
    // generator's result is unsigned, and 3 - 10 would wrap to a huge value. Zero comes out as +0,
    // never -0, so equal coordinates also have equal bits, which the exhaustive search relies on.
    const auto coordinate = [&] { return static_cast<float>(static_cast<int>(random() % 21) - 10); };
    instances.push_back(
        at(static_cast<std::uint32_t>(random() % models), coordinate(), coordinate(), coordinate()));
  }
  return instances;
}

// Positions as the matching sees them: -0 differs from 0, and a NaN equals itself. Arrays compare
// x first, then y, then z, as unsigned numbers, so a positive coordinate sorts before a negative
// one.
std::array<std::uint32_t, 3> position_bits(const MapInstance& instance) {
  return {std::bit_cast<std::uint32_t>(instance.position[0]),
          std::bit_cast<std::uint32_t>(instance.position[1]),
          std::bit_cast<std::uint32_t>(instance.position[2])};
}

// The matching by exhaustive search, for finite positions: identical
// instances as multisets, then each model's instances at equal positions,
// then those left at places that are each other's nearest (by distance,
// then position bits) among every instance of the model. The partner of
// each instance of OLD that is not identical to one of NEW, or kNoIndex.
std::vector<std::size_t> brute_force_partners(const std::vector<MapInstance>& olds,
                                              const std::vector<MapInstance>& news) {
  // The key of an identical instance: model, position, rotation and scale, with the floats taken
  // as bits.
  auto whole = [](const MapInstance& m) {
    return std::tuple(m.model, position_bits(m), std::bit_cast<std::array<std::uint32_t, 4>>(m.rotation),
                      std::bit_cast<std::array<std::uint32_t, 3>>(m.scale));
  };
  // During the search this also holds the partners of identical instances; they are cleared at the
  // end.
  std::vector<std::size_t> partner(olds.size(), kNoIndex);
  std::vector<bool> identical(olds.size());
  std::vector<bool> taken(news.size());
  // Gives each unpaired instance of OLD, in index order, the lowest free instance of NEW that
  // `same` accepts. As both relations passed in are equivalences, this pairs the k-th member of a
  // group with the k-th.
  auto pair_in_order = [&](auto same) {
    for (std::size_t i = 0; i < olds.size(); ++i) {
      if (identical[i] || partner[i] != kNoIndex) continue;
      for (std::size_t j = 0; j < news.size(); ++j) {
        if (taken[j] || !same(olds[i], news[j])) continue;
        taken[j] = true;
        partner[i] = j;
        break;
      }
    }
  };
  pair_in_order([&](const MapInstance& a, const MapInstance& b) { return whole(a) == whole(b); });
  // Must run between the two passes: after the second, a partner alone no longer tells an
  // identical instance from one that was turned in place.
  for (std::size_t i = 0; i < olds.size(); ++i) {
    if (partner[i] != kNoIndex) identical[i] = true;
  }
  pair_in_order([&](const MapInstance& a, const MapInstance& b) {
    return a.model == b.model && position_bits(a) == position_bits(b);
  });
  // The position bits of the nearest instance of the same model on `side`, with paired instances
  // included, since they too can stand between a removal and an addition. When the side has none
  // of that model the result is all zero bits, the origin; the caller then finds no instance of
  // NEW to pair there and leaves the partner unset.
  auto nearest = [](const MapInstance& from, const std::vector<MapInstance>& side) {
    std::tuple<double, std::array<std::uint32_t, 3>> best{std::numeric_limits<double>::infinity(), {}};
    for (const MapInstance& to : side) {
      if (to.model != from.model) continue;
      // The squared distance orders places as the distance does. On the lattice it is a whole
      // number of at most 1200, so equal distances are equal exactly and the tie rule really
      // decides.
      double d = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        const double delta = static_cast<double>(from.position[k]) - to.position[k];
        d += delta * delta;
      }
      // Tuples compare by distance, then by position bits: from 0, both 1 and -1 lie at 1, and 1
      // wins with 0x3F800000 against 0xBF800000.
      best = std::min(best, std::tuple(d, position_bits(to)));
    }
    return std::get<1>(best);
  };
  // Fixed before any move is paired. The loops below set partners as they go, so they test again
  // whether an entry is still free.
  std::vector<std::size_t> left_olds;
  for (std::size_t i = 0; i < olds.size(); ++i) {
    if (partner[i] == kNoIndex) left_olds.push_back(i);
  }
  std::vector<bool> moved(news.size());
  for (std::size_t i : left_olds) {
    if (partner[i] != kNoIndex) continue;
    // Looks back from the place found, using the same model. With OLD at 0 and 10 and NEW at 10
    // and 20, 0 finds 10, but 10 finds OLD's own 10, so 0 stays unpaired. A place has one nearest
    // place, so two places of OLD never compete for one of NEW and the order of this loop doesn't
    // matter.
    const auto there = nearest(olds[i], news);
    MapInstance probe = olds[i];
    probe.position = {std::bit_cast<float>(there[0]), std::bit_cast<float>(there[1]),
                      std::bit_cast<float>(there[2])};
    if (nearest(probe, olds) != position_bits(olds[i])) continue;
    // Every instance left at this place of OLD, in order, with those left
    // at that place of NEW.
    std::size_t j = 0;
    // `j` only moves forward, past taken instances and other places, so copies pair in index
    // order. With three copies left in OLD and two in NEW, the third finds none and the loop ends.
    for (std::size_t i2 : left_olds) {
      if (partner[i2] != kNoIndex || olds[i2].model != olds[i].model ||
          position_bits(olds[i2]) != position_bits(olds[i]))
        continue;
      while (j < news.size() &&
             (taken[j] || news[j].model != olds[i].model || position_bits(news[j]) != there))
        ++j;
      if (j == news.size()) break;
      taken[j] = true;
      partner[i2] = j;
    }
  }
  // A diff doesn't list identical pairs, so they must look the same here as instances without a
  // partner.
  for (std::size_t i = 0; i < olds.size(); ++i) {
    if (identical[i]) partner[i] = kNoIndex;
  }
  return partner;
}

TEST(DiffInstances, PairsAgreeWithAnExhaustiveSearch) {
  // A fixed seed: the generator's sequence is set by the standard, so a failing round can be
  // repeated.
  std::mt19937 random(20);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    // Some instances are kept as they were, the others turned, so that
    // they pair by place alone.
    std::vector<MapInstance> olds = lattice_cloud(random, 20 + random() % 150, 3);
    std::vector<MapInstance> news = lattice_cloud(random, 20 + random() % 150, 3);
    // OLD's instances are unturned, so none of these is identical to one of OLD; the identical
    // ones are those inserted next.
    for (MapInstance& instance : news) instance.rotation = kHalfTurn;
    // Every third instance of OLD goes into NEW unchanged at a random index, which shifts the
    // others. NEW holds at least 20 instances, so the remainder is never taken by zero.
    for (std::size_t i = 0; i < olds.size(); i += 3)
      news.insert(news.begin() + static_cast<std::ptrdiff_t>(random() % news.size()), olds[i]);
    const std::vector<std::size_t> expected = brute_force_partners(olds, news);
    const InstanceDiff diff = diff_instances(olds, news);
    std::vector<std::size_t> partner(olds.size(), kNoIndex);
    for (const InstanceChange& change : diff.changes) {
      // The exhaustive search stops before replacements, so a replaced instance must stay without
      // a partner here. A removal writes kNoIndex, which changes nothing.
      if (change.old_index != kNoIndex && (change.kinds & kReplaced) == 0)
        partner[change.old_index] = change.new_index;
    }
    EXPECT_EQ(partner, expected);
  }
}

TEST(DiffInstances, ShuffledAndShiftedMapsPairEachInstanceWithItsOwn) {
  std::mt19937 random(7);
  std::vector<MapInstance> olds;
  for (std::size_t i = 0; i < 20000; ++i) {
    // x and z are multiples of 1/8 below 12500, so different values on an axis are at least 0.125
    // apart. A float near 12500 has steps of about 0.001, so the later shift of 0.01 is rounded
    // but not lost.
    olds.push_back(at(static_cast<std::uint32_t>(random() % 40), static_cast<float>(random() % 100000) / 8,
                      static_cast<float>(random() % 64), static_cast<float>(random() % 100000) / 8));
  }
  std::vector<std::size_t> order(olds.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  std::vector<MapInstance> shuffled;
  std::vector<MapInstance> shifted;
  // Both lists use the same order, so `shifted` differs from `shuffled` by the shift alone.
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
    // Repeats the addition that made the shifted copy, on the same value, so the two positions can
    // be compared exactly.
    expected.position[0] += 0.01f;
    if (shifted[change.new_index].position != expected.position) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
}

// A change of several kinds is counted under each of them. `unchanged` stays 0, because the list
// holds no unchanged instances.
ChangeCounts counts_of(const InstanceDiff& diff) {
  ChangeCounts counts;
  for (const InstanceChange& change : diff.changes) counts.count(change.kinds);
  return counts;
}

// A grid of 400 lanterns, 3 units apart: one taken out at a corner and one
// put in 300 units away is a removal and an addition, not a move across
// the map.
TEST(DiffInstances, ARemovalAndAFarAdditionAreNotAMove) {
  std::vector<MapInstance> olds;
  for (int x = 0; x < 20; ++x) {
    for (int z = 0; z < 20; ++z)
      olds.push_back(at(0, 3.0f * static_cast<float>(x), 0, 3.0f * static_cast<float>(z)));
  }
  // Drops the corner at the origin, index 0 of OLD; the addition then gets index 399.
  std::vector<MapInstance> news(olds.begin() + 1, olds.end());
  news.push_back(at(0, 300, 0, 30));
  // No move limit is given, so nearness alone keeps the two apart. The corner's nearest lanterns
  // in NEW are 3 units away and also stand in OLD, at no distance from themselves. The new
  // lantern's nearest in OLD is at (57, 0, 30), 243 units away, and it is still there in NEW.
  const InstanceDiff diff = diff_instances(olds, news);
  EXPECT_EQ(diff.unchanged, 399u);
  EXPECT_EQ(changes_of(diff), (std::vector<Change>{{kRemoved, 0, kNone}, {kAdded, kNone, 399}}));
}

// Lanterns along the streets of a town: three taken out, two put in
// elsewhere, and two moved by under a unit, among lanterns that stay.
TEST(DiffInstances, LanternsTakenOutAndPutInElsewhereAmongOthers) {
  std::vector<MapInstance> olds;
  for (int i = 0; i < 80; ++i) olds.push_back(at(0, 10.0f * static_cast<float>(i), 3.2f, 3));
  for (int i = 0; i < 77; ++i) olds.push_back(at(0, 4, 3.2f, 10.0f * static_cast<float>(i) + 5));
  olds.push_back(at(1, 50, 0, 50));  // a well, unchanged
  // The two moves are made before anything is erased, while an index in NEW is still the index in
  // OLD; the last check relies on 23 and 101 being OLD's indices.
  std::vector<MapInstance> news = olds;
  news[23] = at(0, 230.9f, 3.2f, 3);  // moved 0.9
  news[101].position[0] += 0.75f;     // moved 0.75
  // Three taken out; two put in, far from where those stood.
  news.erase(news.begin() + 120);
  // Erasing goes from the highest index down, so that each erasure leaves the smaller indices
  // still to be erased where they were.
  news.erase(news.begin() + 60);
  news.erase(news.begin() + 10);
  news.push_back(at(0, 136, 3.2f, 96));
  news.push_back(at(0, 500, 3.2f, 700));
  const InstanceDiff diff = diff_instances(olds, news);
  const ChangeCounts counts = counts_of(diff);
  EXPECT_EQ(counts.moved, 2u);
  EXPECT_EQ(counts.removed, 3u);
  EXPECT_EQ(counts.added, 2u);
  // 158 instances less the two moved and the three removed.
  EXPECT_EQ(diff.unchanged, olds.size() - 5);
  for (const InstanceChange& change : diff.changes) {
    if ((change.kinds & kMoved) == 0) continue;
    EXPECT_TRUE(change.old_index == 23 || change.old_index == 101) << change.old_index;
    // A change with kMoved has a size, so the pointer isn't null. Neighbours in a row stand 10
    // units apart, so a distance under 1 shows that a lantern was paired with itself.
    EXPECT_LT(diff.size(change)->distance, 1.0f);
  }
}

TEST(DiffInstances, TheMoveLimitRefusesFartherPairs) {
  // The first model moves by 2 and the second by 2.5, each equal to one of the limits below, which
  // shows that the limit itself is still allowed.
  const std::vector<MapInstance> olds = {at(0, 0), at(1, 0)};
  const std::vector<MapInstance> news = {at(0, 2), at(1, 0, 0, 2.5f)};
  const InstanceDiff within = diff_instances(olds, news, {.move_limit = 2.5});
  EXPECT_EQ(changes_of(within), (std::vector<Change>{{kMoved, 0, 0}, {kMoved, 1, 1}}));
  const InstanceDiff beyond = diff_instances(olds, news, {.move_limit = 2});
  EXPECT_EQ(changes_of(beyond),
            (std::vector<Change>{{kMoved, 0, 0}, {kRemoved, 1, kNone}, {kAdded, kNone, 1}}));
}

// A tolerance ignores what differs by bits alone: -0 for 0 in a position or
// a scale, a quaternion for its negation. Without one, every bit counts.
TEST(DiffInstances, WithAToleranceASignedZeroIsNoChange) {
  // One pair each for position, rotation and scale. Two zero scales have no factor between them,
  // so the third also checks an axis that division can't decide.
  const std::vector<MapInstance> olds = {at(0, 0), at(1, 3), at(2, 6, 0, 0, kNoTurn, {1, 0, 1})};
  const std::vector<MapInstance> news = {at(0, -0.0f), at(1, 3, 0, 0, {-0.0f, -0.0f, -0.0f, -1}),
                                         at(2, 6, 0, 0, kNoTurn, {1, -0.0f, 1})};
  const InstanceDiff exact = diff_instances(olds, news);
  EXPECT_EQ(changes_of(exact), (std::vector<Change>{{kMoved, 0, 0}, {kRotated, 1, 1}, {kRescaled, 2, 2}}));
  const InstanceDiff tolerant = diff_instances(olds, news, {.tolerance = 0.01});
  EXPECT_EQ(changes_of(tolerant), std::vector<Change>{});
  // Shows that the three were paired and then forgiven, not taken for identical instances.
  EXPECT_EQ(tolerant.within_tolerance, 3u);
}

// 100,000 copies of one instance at one place, moved to another, and as
// many at one place turned in place: a few searches, not one per copy
// against every other.
TEST(DiffInstances, StacksCostOneSearchPerPlace) {
  constexpr std::size_t kCopies = 100000;
  std::vector<MapInstance> olds(kCopies, at(0, 5, 1, 5));
  std::vector<MapInstance> news(kCopies, at(0, 900, 1, -40));
  // These stand 1 unit apart in x and move by 0.5 in z, so each one's nearest is its own partner.
  // The big stacks are about 896 units from each other and farther from these, so they pair too.
  for (std::size_t i = 0; i < 1000; ++i) {  // and a few scattered about
    olds.push_back(at(0, 2000 + static_cast<float>(i), 7, 0));
    news.push_back(at(0, 2000 + static_cast<float>(i), 7, 0.5f));
  }
  const InstanceDiff moved = diff_instances(olds, news);
  EXPECT_EQ(counts_of(moved).moved, olds.size());
  // Each side has 1,001 distinct places but 101,000 instances, so even one step per instance would
  // exceed this bound of 100,000.
  EXPECT_LT(moved.steps, 100 * 1000u);

  const std::vector<MapInstance> stack(kCopies, at(0, 5, 1, 5));
  const std::vector<MapInstance> turned(kCopies, at(0, 5, 1, 5, kHalfTurn));
  const InstanceDiff rotated = diff_instances(stack, turned);
  EXPECT_EQ(counts_of(rotated).rotated, kCopies);
  // Copies at an equal position pair before any search for the nearest, so the bound doesn't grow
  // with their number.
  EXPECT_LT(rotated.steps, 100u);
}

TEST(DiffInstances, SummaryCountsPerModelMostChangedFirst) {
  ModelTable models;
  const std::uint32_t rock = models.intern("rock");
  const std::uint32_t tree = models.intern("tree");
  const std::uint32_t crate = models.intern("crate");
  const std::uint32_t bush = models.intern("bush");
  // The rock at 2.5 lies 0.5 from both 2 and 3; the tie goes to 2, whose bits are lower, so 3 is
  // removed. The crate at 4 doesn't pair with the crate at 5, which is unchanged, and so replaces
  // the tree there.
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
  // The rock that moved and turned counts once here, though it appears under two kinds above.
  EXPECT_EQ(summary.total.changed, 4u);
  // rock: moved+rotated and removed (2); bush: added (1); crate and tree:
  // the replacement counts for both (1 each), by path.
  ASSERT_EQ(summary.models.size(), 4u);
  EXPECT_EQ(summary.models[0].model, rock);
  EXPECT_EQ(summary.models[0].counts.changed, 2u);
  EXPECT_EQ(summary.models[0].counts.unchanged, 1u);
  EXPECT_EQ(summary.models[0].counts.removed, 1u);
  // Bush, crate and tree have one change each, so their order comes from the path and not from the
  // order of interning, in which bush was last.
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
