// The findings of a level, a table of small levels each with what must be
// found in it (and nothing else).
#include "level_check.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace orvane::dump {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The member order matters, since the helpers and cases fill it by position: model, position,
// rotation, scale. What a case leaves out keeps a default that gives no finding: the origin, the
// identity rotation and a scale of 1.
struct Placed {
  std::string model = "rock/rock_LOD0.vorn";
  std::array<float, 3> position{0, 0, 0};
  std::array<float, 4> rotation{0, 0, 0, 1};
  std::array<float, 3> scale{1, 1, 1};
};

// `count` instances of `model` in a row along x, `step` apart, from `x`.
std::vector<Placed> row(int count, float x = 0, float step = 10,
                        const std::string& model = "rock/rock_LOD0.vorn") {
  std::vector<Placed> placed;
  for (int i = 0; i < count; ++i) placed.push_back({model, {x + step * static_cast<float>(i), 0, 0}});
  return placed;
}

std::vector<Placed> operator+(std::vector<Placed> a, const std::vector<Placed>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each finding as "kind indices", in the order reported.
std::vector<std::string> findings_of(const std::vector<Placed>& level, CheckOptions options = {}) {
  // Puts the level into columns, runs check_level and flattens its separate result lists into one
  // list of strings, which a case can compare with a plain ==.
  InstanceColumns columns;
  for (const Placed& p : level) columns.add(p.model, p.position, p.rotation, p.scale);
  const LevelCheck check = check_level(columns, options);
  std::vector<std::string> found;
  // One string per finding, however many indices it holds: a space before the first and commas
  // between the rest, as "duplicate 0,2,3".
  auto add = [&](FindingKind kind, std::span<const std::uint32_t> indices) {
    std::string text(finding_kind_name(kind));
    for (std::size_t k = 0; k < indices.size(); ++k) {
      text += k == 0 ? ' ' : ',';
      text += std::to_string(indices[k]);
    }
    found.push_back(text);
  };
  // instance_findings come by index, so one pass per kind regroups them in the order of the enum.
  // The bound relies on every kind of a single instance standing before duplicate in FindingKind.
  for (std::size_t k = 0; k < static_cast<std::size_t>(FindingKind::duplicate); ++k) {
    for (const InstanceFinding& f : check.instance_findings) {
      if (f.kind == static_cast<FindingKind>(k)) add(f.kind, std::span(&f.index, 1));
    }
  }
  // Pointers keep the two IndexGroups from being copied into the list.
  for (const auto& [kind, groups] : {std::pair(FindingKind::duplicate, &check.duplicates),
                                     std::pair(FindingKind::stacked, &check.stacks)}) {
    for (std::size_t g = 0; g < groups->size(); ++g) {
      add(kind, (*groups)[g]);
    }
  }
  // A model finding is shown by the first instance that uses the model, not by the model's number:
  // a path used by instances 1 and 2 gives one "case-conflict 1".
  for (const ModelFinding& f : check.model_findings) add(f.kind, std::span(&f.first, 1));
  std::size_t counted = 0;
  for (std::size_t count : check.counts) counted += count;
  // A group counts as one finding, so the counts over all kinds add up to the number of strings.
  // This also catches a finding that is counted but stands in none of the lists read above.
  EXPECT_EQ(counted, found.size());
  return found;
}

// Without a stack distance no stacks are searched, so a case expects "stacked" only when it sets
// one. A link needs a distance strictly below it: under 1.0, x = 0, 0.9 and 1.8 form one chain,
// while 3 is 1.2 from its nearest neighbour and stays out; at 5.0, the point (3, 4) is exactly 5
// from the origin and is not linked.
struct Case {
  const char* name;
  std::vector<Placed> level;
  std::vector<std::string> expected;
  std::optional<double> stack_distance = std::nullopt;
};

Placed at(float x, float y = 0, float z = 0) { return {"rock/rock_LOD0.vorn", {x, y, z}}; }
// A y of 5 keeps these off the row at y = 0, and `x` keeps several of them apart.
Placed with_scale(std::array<float, 3> scale, float x = 0) {
  return {"rock/rock_LOD0.vorn", {x, 5, 0}, {0, 0, 0, 1}, scale};
}
Placed with_rotation(std::array<float, 4> rotation) { return {"rock/rock_LOD0.vorn", {0, 5, 0}, rotation}; }
Placed named(std::string model, float x = 0) { return {std::move(model), {x, 7, 0}}; }

// Pairs of cases mark where a finding begins. One stretched scale beside 12 uniform ones is
// reported, but two beside 5 are not; strays beside 200 instances are outliers, but one beside 10
// is not. Copies are compared by bits, so -0 and 0 are no duplicate, yet they are 0 apart and do
// stack. With the smallest distance, 1e-45f is stored as about 1.4e-45, which is not below 1e-45,
// so instance 3 stays out of the stack of 4 and 5.
const std::vector<Case> kCases = {
    {"a clean level", row(300, 0, 1), {}},
    {"values that are not finite",
     row(2) + std::vector<Placed>{at(kNaN), with_rotation({0, kInf, 0, 1}), with_scale({kNaN, kNaN, kNaN})},
     {"not-finite 2", "not-finite 3", "not-finite 4"}},
    {"zero and negative scales",
     row(2) + std::vector<Placed>{with_scale({0, 0, 0}), with_scale({-0.0f, -0.0f, -0.0f}, 1),
                                  with_scale({-2, -2, -2}, 2)},
     {"zero-scale 2", "zero-scale 3", "negative-scale 4"}},
    {"a stretched instance where the others are uniform",
     row(12) + std::vector<Placed>{with_scale({1, 1, 2})},
     {"non-uniform-scale 12"}},
    {"a level built with stretched instances",
     row(5) + std::vector<Placed>{with_scale({1, 1, 2}), with_scale({1, 3, 1}, 1)},
     {}},
    {"rotations far from unit length",
     row(2) + std::vector<Placed>{with_rotation({0, 0, 0, 2}), with_rotation({0, 0, 0, 0}),
                                  with_rotation({0, 0, 0, 1.0001f}),
                                  with_rotation({0, 0.70710677f, 0, 0.70710677f})},
     {"rotation-not-unit 2", "rotation-not-unit 3"}},
    {"a stray far from the level",
     row(200, 0, 1) + std::vector<Placed>{at(1e6f), at(50, 0, -1e5f)},
     {"outlier 200", "outlier 201"}},
    {"a small level keeps its far instances", row(10) + std::vector<Placed>{at(1e6f)}, {}},
    {"exact copies, each group once",
     std::vector<Placed>{at(1), at(2), at(1), at(1), with_rotation({0, 1, 0, 0}), at(2), at(-0.0f), at(0)},
     {"duplicate 0,2,3", "duplicate 1,5"}},
    {"copies of another model or rotation are not copies",
     std::vector<Placed>{
         at(1), named("tree/tree_LOD0.vorn", 1), {"rock/rock_LOD0.vorn", {1, 0, 0}, {0, 1, 0, 0}}},
     {}},
    {"a chain of instances closer than the stack distance",
     std::vector<Placed>{at(0), at(0.9f), at(1.8f), at(3), named("tree/tree_LOD0.vorn", 0.5f), at(kNaN),
                         at(kNaN)},
     {"not-finite 5", "not-finite 6", "duplicate 5,6", "stacked 0,1,2"},
     1.0},
    {"exactly the stack distance apart is not closer",
     std::vector<Placed>{at(0), at(3, 4), at(0, -5), at(-5)},
     {},
     5.0},
    {"copies alone are not a stack",
     std::vector<Placed>{at(0), at(0), at(5), at(5.5f, 0, 0)},
     {"duplicate 0,1", "stacked 2,3"},
     1.0},
    {"stacks across cubes and far from the origin",
     std::vector<Placed>{at(1e7f), at(1e7f + 1), at(-3e30f), at(-3e30f, 1e30f), at(0.999f), at(1.001f)},
     {"stacked 0,1", "stacked 4,5"},
     1.5},
    {"the smallest stack distance, far from the origin and near it",
     std::vector<Placed>{at(3e38f), at(3.0000002e38f), at(-3e38f), at(1e-45f), at(0), at(-0.0f)},
     {"stacked 4,5"},
     1e-45},
    {"model paths that differ only in case",
     std::vector<Placed>{named("Props/Barrel/Barrel_LOD0.vorn"), named("props/barrel/barrel_LOD0.vorn", 1),
                         named("props/barrel/barrel_LOD0.vorn", 2), named("ÄPFEL/äpfel_LOD0.vorn", 3),
                         named("äpfel/äpfel_LOD0.vorn", 4), named("props/barrels/barrels_LOD0.vorn", 5)},
     {"case-conflict 0", "case-conflict 1", "case-conflict 3", "case-conflict 4"}},
    {"hidden characters",
     // NOLINTNEXTLINE(misc-misleading-bidirectional): the direction override is the finding under test
     std::vector<Placed>{named("a\u200bb/a\u200bb_LOD0.vorn"), named("x\u202e/x\u202e_LOD0.vorn", 1),
                         named("t\tt/t\tt_LOD0.vorn", 2),
                         named("caf\u00e9\u200d/caf\u00e9\u200d_LOD0.vorn", 3)},
     {"hidden-characters 0", "hidden-characters 1", "hidden-characters 2"}},
    {"paths that name no file under a folder",
     std::vector<Placed>{named("a\\b/a\\b_LOD0.vorn"), named("../.._LOD0.vorn", 1), named("a/../b", 2),
                         named("/abs/x.vorn", 3), named("C:/x.vorn", 4), named("", 5),
                         named("/_LOD0.vorn", 6), named("a..b/a..b_LOD0.vorn", 7),
                         named("x:y/x:y_LOD0.vorn", 8), named("xy:/xy:_LOD0.vorn", 9)},
     {"backslash 0", "parent-step 1", "parent-step 2", "absolute-path 3", "drive-letter 4", "drive-letter 8",
      "empty-name 5", "empty-name 6"}},
};

TEST(LevelCheck, FindsWhatIsWrongAndNothingElse) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The whole list is compared, so an extra finding or another order fails as well. With
    // model_files null no model is looked up, so missing_model and model_case cannot appear here.
    EXPECT_EQ(findings_of(c.level, {c.stack_distance, nullptr}), c.expected);
  }
}

TEST(LevelCheck, TheBoxIsThePercentilesWidenedByAQuarter) {
  InstanceColumns columns;
  for (int i = 0; i <= 100; ++i) columns.add("m", {static_cast<float>(i), 0, -1}, {0, 0, 0, 1}, {1, 1, 1});
  // The NaN in y drops the whole instance, not just that axis: its x of 1000 would otherwise widen
  // the range and let the box reach past 100.
  columns.add("m", {1000, kNaN, 0}, {0, 0, 0, 1}, {1, 1, 1});  // not finite: not counted
  const LevelCheck check = check_level(columns, {});
  // Of 0..100, the 1st and 99th percentiles are 1 and 99, widened by 24.5 and
  // kept within 0..100.
  EXPECT_EQ(check.box[0], (std::array<double, 2>{0, 100}));
  // Each counted z is -1, so the span and its quarter are both 0 and the box shrinks to a single
  // value; it has no least width.
  EXPECT_EQ(check.box[2], (std::array<double, 2>{-1, -1}));
}

}  // namespace
}  // namespace orvane::dump
