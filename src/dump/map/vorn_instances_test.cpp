/*
 * Builds small Vorn scenes in memory and checks which instances come out, in what order and with
 * which values. add_inst() and add_file() assemble a tree; instances_of() turns it into bytes,
 * checks them into records and collects what the visitor hands on.
 */
#include "vorn_instances.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "skald/vorn_file.hpp"

namespace orvane::dump {
namespace {

using skald::VornNode;
using skald::VornNodeId;
using skald::VornPropertyType;

struct Seen {
  std::string path;
  float x;  // of the position
  float scale_x;
};

std::vector<Seen> instances_of(const skald::VornFile& file) {
  auto bytes = file.to_bytes();
  EXPECT_TRUE(bytes) << bytes.error().message();
  auto records = skald::check_vorn_bytes(bytes.value());
  EXPECT_TRUE(records) << records.error().message();
  std::vector<Seen> seen;
  for_each_vorn_instance(std::move(records).value(), [&](const MprtEntry& entry) {
    // The path is copied into a string because the entry's model_path is valid only during this
    // call.
    seen.push_back({std::string(entry.model_path), entry.position[0], entry.scale[0]});
  });
  return seen;
}

// `hash` is what an instance's "rf" is matched against.
void add_file(VornNode& inst, std::uint64_t hash, std::string_view path) {
  inst.add_child(VornNodeId::file, hash).add_property(VornPropertyType::s, "p").append(std::string(path));
}

// `x` tells the instances apart in the results. The reference returned lets a test hang files or
// further instances below this one.
VornNode& add_inst(VornNode& parent, float x) {
  VornNode& inst = parent.add_child(VornNodeId::inst);
  inst.add_property(VornPropertyType::v3, "p").append(skald::VornVec3{x, 0, 0});
  inst.add_property(VornPropertyType::v3, "s").append(skald::VornVec3{2, 2, 2});
  return inst;
}

TEST(VornInstances, NestedInstancesComeInFileOrderEachWithItsOwnModel) {
  // inst 1 holds inst 2 (with its own file) before its own file; inst 3
  // stands beside them.
  VornNode root = VornNode::make_root();
  VornNode& outer = add_inst(root, 1);
  VornNode& inner = add_inst(outer, 2);
  // The inner instance is complete before the outer one's own file is read, so it has to wait in
  // the queue. Taking any file below the outer instance as its model would give it "inner".
  add_file(inner, 100, "inner");
  add_file(outer, 101, "outer");
  add_file(add_inst(root, 3), 102, "third");
  skald::VornFile file;
  file.add_root(std::move(root));
  const auto seen = instances_of(file);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "outer");
  EXPECT_EQ(seen[0].x, 1);
  EXPECT_EQ(seen[1].path, "inner");
  EXPECT_EQ(seen[1].x, 2);
  EXPECT_EQ(seen[2].path, "third");
  EXPECT_EQ(seen[2].scale_x, 2);
}

TEST(VornInstances, TheReferenceChoosesTheModelAndWhatIsMissingIsNan) {
  VornNode root = VornNode::make_root();
  VornNode& named = add_inst(root, 1);
  // Matches the second file, so the first must be passed over.
  named.add_property(VornPropertyType::l, "rf").append(std::uint64_t{201});
  add_file(named, 200, "not this");
  add_file(named, 201, "this");
  VornNode& unnamed = add_inst(root, 2);
  add_file(unnamed, 300, "first");
  add_file(unnamed, 301, "second");
  VornNode& dangling = add_inst(root, 3);
  // No child has hash 999. The first file is not used instead, so the path stays empty.
  dangling.add_property(VornPropertyType::l, "rf").append(std::uint64_t{999});
  add_file(dangling, 400, "other");
  // No values at all: an empty "p" does not count as one.
  root.add_child(VornNodeId::inst).add_property(VornPropertyType::v3, "p");
  skald::VornFile file;
  file.add_root(std::move(root));
  const auto seen = instances_of(file);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].path, "this");
  EXPECT_EQ(seen[1].path, "first");
  EXPECT_EQ(seen[2].path, "");
  EXPECT_EQ(seen[3].path, "");
  // NaN is unequal even to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(seen[3].x));
  EXPECT_TRUE(std::isnan(seen[3].scale_x));
}

}  // namespace
}  // namespace orvane::dump
