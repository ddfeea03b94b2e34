/*
 * Builds Vorn trees in memory, reduces each to its rest and checks what first_difference says
 * about a pair of them. A scene comes from the MPRT conversion, an edit may then add properties or
 * nodes to its root, and the root is moved into a file. TreeRest::of writes that file to bytes and
 * reads it back, so the comparison sees what a reader would. The case tables pair an edit for OLD
 * with one for NEW and give the exact path and reason expected, so a change to the wording of
 * either shows up here.
 */
#include "tree_rest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "convert.hpp"

namespace orvane::dump {
namespace {

using skald::VornFile;
using skald::VornNode;
using skald::VornNodeId;
using skald::VornPropertyType;

// What the conversion writes for `count` entries, with `edit` applied to its
// root.
VornFile converted(std::size_t count, const std::function<void(VornNode&)>& edit = {}) {
  MprtFile mprt;
  for (std::size_t i = 0; i < count; ++i) {
    // Entries differ in x alone, so the number of instances varies while each stays plain.
    mprt.entries.push_back({"rock/rock_LOD0.vorn", {static_cast<float>(i), 0, 0}, {0, 0, 0, 1}, {1, 1, 1}});
  }
  VornNode root = build_mprt_scene(std::move(mprt));
  // The edit runs after the conversion, so what it adds to the root follows the converted
  // instances. An empty function tests false and leaves the root as converted.
  if (edit) edit(root);
  VornFile file;
  file.add_root(std::move(root));
  return file;
}

VornNode& add_note(VornNode& parent, VornNodeId id, float value) {
  // Returning the new node lets calls nest, which puts one note below another.
  VornNode& note = parent.add_child(id);
  note.add_property(VornPropertyType::f, "v").append(value);
  return note;
}

// The first letter is in the lowest byte: 0x6D is "m", 0x65 "e", 0x74 "t", 0x61 "a".
constexpr auto kMeta = static_cast<VornNodeId>(0x6174656D);  // "meta"
constexpr auto kNote = static_cast<VornNodeId>(0x65746F6E);  // "note"

TEST(TreeRest, ConvertedFilesHaveTheRestOfAnyConvertedMprtFile) {
  const TreeRest mprt = TreeRest::of_converted_mprt();
  EXPECT_EQ(first_difference(TreeRest::of(converted(0)), mprt), std::nullopt);
  EXPECT_EQ(first_difference(TreeRest::of(converted(3)), mprt), std::nullopt);
  EXPECT_EQ(first_difference(TreeRest::of(converted(3)), TreeRest::of(converted(7))), std::nullopt);
}

TEST(TreeRest, NamesTheFirstDifferingNode) {
  struct Case {
    std::string name;
    // An edit left as {} keeps that side a bare conversion.
    std::function<void(VornNode&)> old_edit, new_edit;
    std::string path, reason;
  };
  // At a node the identifier is compared first, then the properties, then the child count. An
  // extra child is therefore reported at its parent, before the walk reaches the child. The float
  // case needs the comparison by bits, since 0.0f == -0.0f holds.
  const std::vector<Case> cases = {
      {"a property of the root",
       [](VornNode& root) { root.add_property(VornPropertyType::i, "level").append(std::uint32_t{1}); },
       {},
       "root[0]",
       "the properties differ"},
      {"a float by its bits", [](VornNode& root) { add_note(root, kMeta, 0.0f); },
       [](VornNode& root) { add_note(root, kMeta, -0.0f); }, "root[0]/meta[0]", "the properties differ"},
      {"a node beside the instances",
       [](VornNode& root) { add_note(root, kMeta, 1); },
       {},
       "root[0]",
       "child nodes beyond plain instances: 1 in OLD, 0 in NEW"},
      {"another identifier", [](VornNode& root) { add_note(root, kMeta, 1); },
       [](VornNode& root) { add_note(root, kNote, 1); }, "root[0]/meta[0]",
       "identifier: meta in OLD, note in NEW"},
      {"places count only what is not a plain instance",
       [](VornNode& root) {
         // The root's instances take no place, so this node is meta[0] and the next note[1],
         // whether two or five instances come before them. Places start again at 0 below note[1].
         add_note(root, kMeta, 1);
         add_note(add_note(root, kNote, 2), kMeta, 3);
       },
       [](VornNode& root) {
         add_note(root, kMeta, 1);
         add_note(add_note(root, kNote, 2), kMeta, 4);
       },
       "root[0]/note[1]/meta[0]", "the properties differ"},
      {"an instance with more than a plain one holds",
       [](VornNode& root) {
         // One property instead of four and no file child, so the node stays in the rest and
         // counts as a child of the root.
         VornNode& inst = root.add_child(VornNodeId::inst);
         inst.add_property(VornPropertyType::v3, "p").append(skald::VornVec3{1, 2, 3});
       },
       {},
       "root[0]",
       "child nodes beyond plain instances: 1 in OLD, 0 in NEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two instances against five: their number must not reach the path or the reason.
    const auto difference =
        first_difference(TreeRest::of(converted(2, c.old_edit)), TreeRest::of(converted(5, c.new_edit)));
    // FAIL returns from the test, so the optional is not dereferenced when empty.
    if (!difference) FAIL() << "no difference";
    EXPECT_EQ(difference->path, c.path);
    EXPECT_EQ(difference->reason, c.reason);
  }
}

TEST(TreeRest, HashesAreLeftOutAndRootsCounted) {
  VornFile renumbered;
  // This root is made with 42 and has no instance beside its note, while the other side has one.
  // Both rests still come to a root with one meta child.
  VornNode root = VornNode::make_node(VornNodeId::root, 42);
  add_note(root, kMeta, 1);
  renumbered.add_root(std::move(root));
  EXPECT_EQ(first_difference(TreeRest::of(converted(1, [](VornNode& r) { add_note(r, kMeta, 1); })),
                             TreeRest::of(renumbered)),
            std::nullopt);

  VornFile two = converted(1);
  // Root counts are compared before any node is walked, hence the empty path below.
  two.add_root(VornNode::make_root());
  const auto difference = first_difference(TreeRest::of(two), TreeRest::of_converted_mprt());
  if (!difference) FAIL() << "no difference";
  EXPECT_EQ(difference->path, "");
  EXPECT_EQ(difference->reason, "roots: 2 in OLD, 1 in NEW");
}

// An instance as the conversion writes it at x, whose "rf" is the hash of its
// file child plus `off_by`, and whose file child has `file_children`.
std::function<void(VornNode&)> instance_at(float x, std::uint64_t off_by, int file_children = 0) {
  // Captures by value, because the edit runs after the parameters are gone.
  return [=](VornNode& root) {
    VornNode& inst = root.add_child(VornNodeId::inst);
    inst.add_property(VornPropertyType::v3, "p").append(skald::VornVec3{x, 0, 0});
    inst.add_property(VornPropertyType::v4, "r").append(skald::VornVec4{0, 0, 0, 1});
    inst.add_property(VornPropertyType::v3, "s").append(skald::VornVec3{1, 1, 1});
    VornNode& file = inst.add_child(VornNodeId::file);
    file.add_property(VornPropertyType::s, "p").append(std::string("rock/rock_LOD0.vorn"));
    for (int i = 0; i < file_children; ++i) add_note(file, kNote, 1);
    // Comes last because the hash is known once the file child exists; the four properties may
    // stand in any order. With off_by 0 the reference matches and the instance is plain, with 1 it
    // names another node and the instance is kept.
    inst.add_property(VornPropertyType::l, "rf").append(file.hash() + off_by);
  };
}

TEST(TreeRest, AnInstanceIsPlainOnlyWhenItsFileChildIs) {
  EXPECT_EQ(first_difference(TreeRest::of(converted(1, instance_at(7, 0))), TreeRest::of(converted(3))),
            std::nullopt);
  struct Case {
    std::string name;
    std::function<void(VornNode&)> old_edit, new_edit;
    std::string path, reason;
  };
  // A kept instance is inst[0] although two converted ones precede it. In the first case x is 1
  // against 2, so its properties differ; in the last the instances agree and the walk goes on down
  // to the file, with 1 child against 2.
  const std::vector<Case> cases = {
      {"a reference to another node, kept with its file", instance_at(1, 1), instance_at(2, 1),
       "root[0]/inst[0]", "the properties differ"},
      {"a reference to another node beside none",
       instance_at(1, 1),
       {},
       "root[0]",
       "child nodes beyond plain instances: 1 in OLD, 0 in NEW"},
      {"a file with children", instance_at(1, 0, 1), instance_at(1, 0, 2), "root[0]/inst[0]/file[0]",
       "child nodes beyond plain instances: 1 in OLD, 2 in NEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto difference =
        first_difference(TreeRest::of(converted(2, c.old_edit)), TreeRest::of(converted(2, c.new_edit)));
    if (!difference) FAIL() << "no difference";
    EXPECT_EQ(difference->path, c.path);
    EXPECT_EQ(difference->reason, c.reason);
  }
}

TEST(TreeRest, AVeryDeepDifferenceIsNamedInOneShortPath) {
  auto chain = [](float last) {
    return [last](VornNode& root) {
      VornNode* node = &root;
      // A loop rather than recursion, so that building the chain takes no stack per level.
      for (int depth = 0; depth < 100000; ++depth) node = &add_note(*node, kMeta, 1);
      // Equal on both sides, which puts the differing node at place 1.
      add_note(*node, kNote, 0);
      add_note(*node, kNote, last);
    };
  };
  const auto difference =
      first_difference(TreeRest::of(converted(1, chain(1))), TreeRest::of(converted(1, chain(2))));
  if (!difference) FAIL() << "no difference";
  // The path has 1 root, 100000 meta and 1 note, 100002 steps in all. Eight are shown at each end,
  // which leaves 100002 - 16 = 99986 counted.
  EXPECT_EQ(difference->path,
            "root[0]/meta[0]/meta[0]/meta[0]/meta[0]/meta[0]/meta[0]/meta[0]/... 99986 more .../"
            "meta[0]/meta[0]/meta[0]/meta[0]/meta[0]/meta[0]/meta[0]/note[1]");
  EXPECT_EQ(difference->reason, "the properties differ");
}

}  // namespace
}  // namespace orvane::dump
