/*
 * Builds small trees through the node interface and checks that what is read back equals what was
 * put in. Most tests start at make_root, add children and properties, append values, then read
 * through children(), properties() and values(), or compare whole trees with operator==. A node is
 * under construction only until its parent gets another child, which seals it, so sealed nodes are
 * reached again from the root and not through the old reference. Input that a tree cannot write
 * raises no error at the call: it shows later in unwritable_reason(). Hash counter, names and
 * storage belong to one tree, so the tests share no state.
 */
#include "skald/vorn_node.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skald/vorn_walk.hpp"

namespace skald {
namespace {

// Collects the decoded values in the order they were appended; a property without values gives an
// empty vector. It accepts a property still being built as well as one read from a walk.
std::vector<VornValue> values_of(const VornTreeProperty& p) {
  std::vector<VornValue> out;
  for (VornValue v : p.values()) out.push_back(std::move(v));
  return out;
}

// Lists direct children only, in the order they were added, so a grandchild's hash never appears
// here.
std::vector<std::uint64_t> child_hashes(const VornTreeNode& node) {
  std::vector<std::uint64_t> out;
  for (const VornTreeNode c : node.children()) out.push_back(c.hash());
  return out;
}

// The hash is spelled out as a number here. A changed kVornFirstHash fails this test, while the
// tests that use the constant by name would move along with it.
TEST(VornNode, RootStartsEmptyWithFirstHash) {
  VornNode root = VornNode::make_root();
  EXPECT_EQ(root.identifier(), VornNodeId::root);
  EXPECT_EQ(root.hash(), 0x534F54414B4C4546u);
  EXPECT_TRUE(root.properties().empty());
  EXPECT_TRUE(root.children().empty());
  EXPECT_EQ(root.unwritable_reason(), "");
}

// One counter serves the whole tree, so a hash depends on when a node was added and not on where.
// Here the depth-first chain takes +1, +2 and +3, then a second child of a takes +4 and a second
// child of root +5.
TEST(VornNode, HashesFollowCreationOrderAcrossParents) {
  VornNode root = VornNode::make_root();
  VornNode& a = root.add_child(VornNodeId::inst);
  VornNode& a1 = a.add_child(VornNodeId::file);
  VornNode& a1x = a1.add_child(VornNodeId::file);
  EXPECT_EQ(a.hash(), kVornFirstHash + 1);
  EXPECT_EQ(a1.hash(), kVornFirstHash + 2);
  EXPECT_EQ(a1x.hash(), kVornFirstHash + 3);
  // This call seals a1 together with a1x, which is why their hashes are checked before it and
  // their references are not used after it.
  EXPECT_EQ(a.add_child(VornNodeId::file).hash(), kVornFirstHash + 4);
  EXPECT_EQ(root.add_child(VornNodeId::inst).hash(), kVornFirstHash + 5);
  EXPECT_EQ(child_hashes(root), (std::vector<std::uint64_t>{kVornFirstHash + 1, kVornFirstHash + 5}));
  // The previous call on root sealed a, so its children are read through the root instead of
  // through the reference.
  EXPECT_EQ(child_hashes(*root.children().begin()),
            (std::vector<std::uint64_t>{kVornFirstHash + 2, kVornFirstHash + 4}));

  // A second tree counts from the start again, whatever the first holds.
  VornNode other = VornNode::make_root();
  EXPECT_EQ(other.hash(), kVornFirstHash);
  EXPECT_EQ(other.add_child(VornNodeId::inst).hash(), kVornFirstHash + 1);
}

// A root made with the largest 64-bit hash puts the counter at its end. The child given hash 7
// takes nothing from the counter, so the next child gets the wrapped value 0 and the one after it
// 1.
TEST(VornNode, CounterWrapsAndExplicitHashesLeaveItAlone) {
  VornNode root = VornNode::make_node(VornNodeId::file, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(root.identifier(), VornNodeId::file);
  EXPECT_EQ(root.add_child(VornNodeId::inst, 7).hash(), 7u);
  EXPECT_EQ(root.add_child(VornNodeId::inst).hash(), 0u);
  EXPECT_EQ(root.add_child(VornNodeId::inst).hash(), 1u);
}

// Properties are a sequence, not a map: two of the same type and name both stay, in order. An
// empty name and a property without any value are valid too.
TEST(VornNode, PropertiesKeepOrderTypeAndLowerCasedName) {
  VornNode root = VornNode::make_root();
  VornNode& inst = root.add_child(VornNodeId::inst);
  inst.add_property(VornPropertyType::v3, "Pos").append(VornVec3{1, 2, 3});
  inst.add_property(VornPropertyType::s, "n");
  inst.add_property(VornPropertyType::s, "n").append(std::string("ab"));
  inst.add_property(VornPropertyType::b, "");
  std::vector<std::string> names;
  std::vector<VornPropertyType> types;
  for (const VornTreeProperty p : inst.properties()) {
    names.emplace_back(p.name());
    types.push_back(p.type());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"pos", "n", "n", ""}));
  EXPECT_EQ(types, (std::vector<VornPropertyType>{VornPropertyType::v3, VornPropertyType::s,
                                                  VornPropertyType::s, VornPropertyType::b}));
  EXPECT_EQ(inst.properties().size(), 4u);
}

// The stored name is the full Unicode lower case in UTF-8, which may differ in length from the
// given one. Plain lower-case ASCII is stored without that conversion, so the cases sit on both
// sides of the check that chooses the path.
TEST(VornNode, PropertyNamesUseFullUnicodeLowerCase) {
  struct Case {
    std::string given, stored;
  } const cases[] = {
      {"Pos", "pos"},
      {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2"},  // only the last sigma is final
      {"\u0130", "i\u0307"},                         // one character becomes two
      {"\u00C9T\u00C9", "\u00E9t\u00E9"},
      {"A", "a"},  // the ends of A-Z, and what lies beside them
      {"Z", "z"},
      {"@[`{az", "@[`{az"},
      {"x\U00010400", "x\U00010428"},  // a four-byte letter after plain ASCII
  };
  VornNode root = VornNode::make_root();
  // The check subtracts 'A' as unsigned: 'A' gives 0 and 'Z' gives 25, both upper case, while '['
  // gives 26 and '@' wraps to a huge number, so neither of these counts as a letter.
  for (const Case& c : cases) EXPECT_EQ(root.add_property(VornPropertyType::b, c.given).name(), c.stored);
  // The first name, "pos", must still read as three bytes after all the later names were stored.
  EXPECT_EQ(std::string(root.properties().begin()->name()).size(), 3u);
}

TEST(VornNode, ValuesOfEveryKindReadBackExactly) {
  // A NaN never equals itself, so this value is told apart by its exact bits, payload included.
  const float nan_payload = std::bit_cast<float>(0x7FC12345u);
  // The order matters: the checks below rely on the float being at variant index 4 and the double
  // at index 5.
  std::vector<VornValue> given = {
      std::uint8_t{0xAB},
      std::uint16_t{0xBEEF},
      std::uint32_t{0xDEADBEEF},
      std::uint64_t{0x0123456789ABCDEF},
      nan_payload,
      -0.0,
      std::string(""),
      VornVec2{1.5f, -2},
      VornVec3{1, 2, 3},
      VornVec4{0.70710677f, 0, 0, 0.70710677f},
  };
  VornNode root = VornNode::make_root();
  for (const VornValue& v : given) {
    VornProperty& p = root.add_property(vorn_type_of(v), "x");
    p.append(v);
    // The second append takes the property past a single value, so both the first value and the
    // added one must survive the change in how they are held.
    p.append(v);
    ASSERT_EQ(p.value_count(), 2u);
    std::vector<VornValue> got = values_of(p);
    ASSERT_EQ(got.size(), 2u);
    for (const VornValue& g : got) {
      ASSERT_EQ(g.index(), v.index());
      if (v.index() == 4) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(std::get<float>(g)), 0x7FC12345u);
      } else if (v.index() == 5) {
        // -0.0 == 0.0 is true, so only the sign bit shows that the negative zero was kept.
        EXPECT_TRUE(std::signbit(std::get<double>(g)));
      } else {
        EXPECT_EQ(g, v);
      }
    }
    // Access by index has to agree with iteration, which values_of has used so far.
    EXPECT_EQ(p.values()[1].index(), v.index());
  }
  EXPECT_EQ(root.unwritable_reason(), "");
}

// Values appended to a property that is no longer the newest object, in
// turns with others, must all survive the moves of its data.
TEST(VornNode, InterleavedAppendsKeepEveryValue) {
  VornNode root = VornNode::make_root();
  // This node stays the root's last child for the whole test, so it is not sealed and the three
  // property references below remain usable.
  VornNode& node = root.add_child(VornNodeId::inst);
  VornProperty& ints = node.add_property(VornPropertyType::i, "ints");
  VornProperty& strs = node.add_property(VornPropertyType::s, "strs");
  VornProperty& vecs = node.add_property(VornPropertyType::v4, "vecs");
  constexpr std::uint32_t kCount = 3000;
  for (std::uint32_t k = 0; k < kCount; ++k) {
    ints.append(k);
    // Both ways of appending a string store the same.
    const std::string text(k % 50, static_cast<char>('a' + k % 26));
    if (k % 2 == 0)
      strs.append(text);
    else
      strs.append_string(text);
    vecs.append(VornVec4{float(k), 1, 2, 3});
    // Adds 30 children, at k = 0, 100, up to 2900. Each puts new objects between the appends and
    // seals the child before it.
    if (k % 100 == 0)
      node.add_child(VornNodeId::file).add_property(VornPropertyType::l, "rf").append(std::uint64_t{k});
  }
  ASSERT_EQ(ints.value_count(), kCount);
  std::uint32_t k = 0;
  for (VornValue v : ints.values()) EXPECT_EQ(std::get<std::uint32_t>(v), k++);
  k = 0;
  for (VornValue v : strs.values()) {
    EXPECT_EQ(std::get<std::string>(v), std::string(k % 50, static_cast<char>('a' + k % 26)));
    ++k;
  }
  // The loop compares only the values it meets; this catches a walk that ends early.
  EXPECT_EQ(k, kCount);
  EXPECT_EQ(std::get<VornVec4>(vecs.values()[kCount - 1])[0], float(kCount - 1));
  EXPECT_EQ(strs.name(), "strs");
  EXPECT_EQ(node.children().size(), kCount / 100);
}

// Names are held once per tree by type and name: names that share their
// first bytes, differ only in length or hold a 0x00, and one name under two
// types, all stay apart.
TEST(VornNode, EachTypeAndNameKeepsItsOwn) {
  // Names of up to 7 bytes are looked up by a key of their bytes, size and kind, longer ones by
  // hash, so "abcdefg" and "abcdefgh" take different paths. "ab" and "ab\0" give the same bytes in
  // the key and differ only in its size part. The two 17-byte names differ only in the last byte,
  // which the hash reads after two steps of 8.
  const std::string names[] = {"p",
                               "",
                               "ab",
                               std::string("ab\0", 3),
                               "abcdefg",
                               "abcdefgh",
                               "abcdefgi",
                               "abcdefghijklmnopq",
                               "abcdefghijklmnopr"};
  VornNode root = VornNode::make_root();
  // Each name twice over, under two types and on many nodes.
  for (int round = 0; round < 3; ++round) {
    // Each new child seals the one before, so the reading below covers two sealed nodes and one
    // still being built. Rounds after the first look up names that are already stored.
    VornNode& node = root.add_child(VornNodeId::inst);
    for (const std::string& name : names) {
      node.add_property(VornPropertyType::l, name).append(std::uint64_t{name.size()});
      node.add_property(VornPropertyType::s, name).append(std::string(name.size(), 'v'));
    }
  }
  for (const VornTreeNode node : root.children()) {
    // This iterator runs in step with the names: for each one, first the l property, then the s
    // property.
    auto p = node.properties().begin();
    for (const std::string& name : names) {
      EXPECT_EQ(p->name(), name);
      EXPECT_EQ(p->type(), VornPropertyType::l);
      EXPECT_EQ(std::get<std::uint64_t>(p->values()[0]), name.size());
      ++p;
      EXPECT_EQ(p->name(), name);
      EXPECT_EQ(p->type(), VornPropertyType::s);
      EXPECT_EQ(std::get<std::string>(p->values()[0]), std::string(name.size(), 'v'));
      ++p;
    }
  }
}

// A property holds one value in its own record when it can, and moves its
// values out when they grow or when the record cannot grow in place; how
// they are held never shows in what is read back.
TEST(VornNode, ValuesReadBackHoweverTheyAreHeld) {
  auto build = [](bool interleaved) {
    VornNode root = VornNode::make_root();
    VornNode& node = root.add_child(VornNodeId::inst);
    VornProperty& s1 = node.add_property(VornPropertyType::s, "s1");
    if (interleaved) node.add_child(VornNodeId::file);  // s1 is no longer the newest
    s1.append_string("first");
    VornProperty& v = node.add_property(VornPropertyType::v3, "v");
    if (interleaved) node.add_child(VornNodeId::file);
    v.append(VornVec3{1, 2, 3});
    v.append(VornVec3{4, 5, 6});
    VornProperty& s2 = node.add_property(VornPropertyType::s, "s2");
    s2.append_string("");
    s2.append_string("x");
    node.add_property(VornPropertyType::b, "none");
    // The children come last here, yet they get the same hashes as in the interleaved build,
    // because properties take nothing from the counter. Both builds therefore have equal nodes and
    // differ only in how the values came to be stored.
    if (!interleaved) {
      node.add_child(VornNodeId::file);
      node.add_child(VornNodeId::file);
    }
    return root;
  };
  for (bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved);
    VornNode root = build(interleaved);
    std::vector<std::vector<VornValue>> got;
    for (const VornTreeProperty p : root.children().begin()->properties()) got.push_back(values_of(p));
    const std::vector<std::vector<VornValue>> expected = {{std::string("first")},
                                                          {VornVec3{1, 2, 3}, VornVec3{4, 5, 6}},
                                                          {std::string(), std::string("x")},
                                                          {}};
    EXPECT_EQ(got, expected);
  }
  // Equality looks at identifiers, hashes, child counts, names and values, so the order in which
  // children and properties were mixed while building must not matter.
  EXPECT_EQ(build(false), build(true));
}

TEST(VornNode, LargeNamesAndStringsGetTheirOwnBlocks) {
  VornNode root = VornNode::make_root();
  // 60,000 bytes is under the limit of 65,535 for a name, so the tree stays writable. The capitals
  // send the name through lower-casing before it is stored.
  std::string name(60000, 'N');
  std::string big(100000, 'x');
  VornProperty& p = root.add_property(VornPropertyType::s, name);
  p.append(big);
  p.append(std::string("tail"));
  EXPECT_EQ(p.name(), std::string(60000, 'n'));
  EXPECT_EQ(std::get<std::string>(p.values()[0]), big);
  EXPECT_EQ(std::get<std::string>(p.values()[1]), "tail");
  EXPECT_EQ(root.unwritable_reason(), "");
}

TEST(VornNode, UnwritableTreesSayWhy) {
  struct Case {
    const char* what;
    void (*build)(VornNode&);
  } const cases[] = {
      {"wrong kind", [](VornNode& r) { r.add_property(VornPropertyType::v3, "p").append(std::uint64_t{1}); }},
      {"nul in string",
       [](VornNode& r) { r.add_property(VornPropertyType::s, "p").append(std::string("a\0b", 3)); }},
      {"nul in appended text",
       [](VornNode& r) {
         r.add_property(VornPropertyType::s, "p").append_string(std::string_view("a\0b", 3));
       }},
      {"text in a vector property",
       [](VornNode& r) { r.add_property(VornPropertyType::v3, "p").append_string("abc"); }},
      {"long name",
       [](VornNode& r) {
         // One byte over the limit, and on an inner node: the reason is kept by the tree, so the
         // root reports it.
         r.add_child(VornNodeId::inst).add_property(VornPropertyType::s, std::string(65536, 'a'));
       }},
      // 21,846 copies of U+0130 are 43,692 bytes, 65,538 once lower-cased.
      {"name long after lower-casing",
       [](VornNode& r) {
         // The given name is within the limit, so this fails only if the size is measured after
         // lower-casing, where each character grows from 2 bytes to 3.
         std::string name;
         for (int i = 0; i < 21846; ++i) name += "\u0130";
         r.add_property(VornPropertyType::b, name);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tree for each case, so that a reason left by one cannot make the next one pass.
    VornNode root = VornNode::make_root();
    c.build(root);
    EXPECT_NE(root.unwritable_reason(), "");
  }
  // A name of exactly 65,535 bytes is fine.
  VornNode root = VornNode::make_root();
  root.add_property(VornPropertyType::b, std::string(65535, 'a'));
  EXPECT_EQ(root.unwritable_reason(), "");
}

// Besides marking the tree, bad input has a fixed effect on the data: a value of another kind is
// dropped, and a string is cut at its first 0x00. The explicit lengths carry the 0x00 into the
// calls; a plain literal would end there.
TEST(VornNode, WrongKindIsNotStoredAndNulEndsTheString) {
  VornNode root = VornNode::make_root();
  VornProperty& p = root.add_property(VornPropertyType::s, "p");
  p.append(std::uint8_t{1});
  p.append(std::string("ab\0cd", 5));
  p.append_string(std::string_view("xy\0z", 4));
  // Three appends leave two values, because the integer was not stored in the string property.
  ASSERT_EQ(p.value_count(), 2u);
  EXPECT_EQ(std::get<std::string>(p.values()[0]), "ab");
  EXPECT_EQ(std::get<std::string>(p.values()[1]), "xy");
  VornProperty& q = root.add_property(VornPropertyType::l, "q");
  q.append_string("text");
  EXPECT_EQ(q.value_count(), 0u);
}

TEST(VornNode, MovedRootKeepsItsTree) {
  VornNode root = VornNode::make_root();
  root.add_child(VornNodeId::inst).add_property(VornPropertyType::s, "p").append(std::string("v"));
  VornNode moved = std::move(root);
  ASSERT_EQ(moved.children().size(), 1u);
  EXPECT_EQ(std::get<std::string>(moved.children().begin()->properties().begin()->values()[0]), "v");
  // The counter moved along with the tree: the first child took +1, so this one gets +2.
  EXPECT_EQ(moved.add_child(VornNodeId::inst).hash(), kVornFirstHash + 2);
  VornNode other = VornNode::make_root();
  // Assignment releases the tree that other held before and takes over the one from moved, with
  // both of its children.
  other = std::move(moved);
  EXPECT_EQ(other.children().size(), 2u);
}

// Everything a walk reads of a tree, one line per node.
std::string describe(const VornTreeNode& root) {
  std::string out;
  VornPreorder walk(root);
  while (const std::optional<VornTreeNode> node = walk.next()) {
    // The depth shows the nesting, so two trees with the same nodes arranged differently give
    // different text.
    out += std::to_string(walk.depth()) + " " +
           std::to_string(static_cast<std::uint32_t>(node->identifier())) + " " +
           std::to_string(node->hash()) + " " + std::to_string(node->children().size());
    for (const VornTreeProperty p : node->properties()) {
      out += " [" + std::string(p.name()) + " " + std::to_string(static_cast<unsigned>(p.type())) + " " +
             std::to_string(p.value_count()) + ":";
      // Writing the encoded bytes as numbers keeps the comparison exact for floats and for strings
      // with any content.
      for (const std::byte b : p.encoded()) out += " " + std::to_string(std::to_integer<unsigned>(b));
      out += "]";
    }
    out += "\n";
  }
  return out;
}

// A node is sealed with its subtree once its parent gets its next child;
// what it reads back then is what it read while it was built, whatever its
// shape: several values, strings, empty properties, properties after
// children, one child or many, nested.
TEST(VornNode, SealedNodesReadBackAsTheyWereBuilt) {
  VornNode root = VornNode::make_root();
  VornNode& a = root.add_child(VornNodeId::inst);
  a.add_property(VornPropertyType::v3, "p").append(VornVec3{1, 2, 3});
  VornProperty& strings = a.add_property(VornPropertyType::s, "names");
  strings.append_string("one");
  strings.append_string("");
  strings.append_string(std::string(20000, 'x'));
  VornNode& b = a.add_child(VornNodeId::file);
  b.add_property(VornPropertyType::s, "p").append_string("rock");
  b.add_child(VornNodeId::file).add_child(VornNodeId::inst).add_property(VornPropertyType::b, "deep");
  // From here on b and the nodes below it are read only through a walk.
  VornNode& c = a.add_child(VornNodeId::inst);  // seals b with its chain
  c.add_child(VornNodeId::file).add_property(VornPropertyType::i, "n").append(std::uint32_t{7});
  c.add_child(VornNodeId::file).add_property(VornPropertyType::l, "n").append(std::uint64_t{8});
  // A property added after children must still be listed with the node's other properties.
  VornProperty& ints = a.add_property(VornPropertyType::i, "after");
  for (std::uint32_t k = 0; k < 100; ++k) ints.append(k);
  a.add_property(VornPropertyType::f, "empty");
  const std::string built = describe(root);
  // This seals a with its whole subtree, so none of the references taken above are used from here
  // on.
  root.add_child(VornNodeId::inst).add_property(VornPropertyType::b, "last").append(std::uint8_t{1});
  const std::string sealed = describe(root);
  // The root's own line is skipped on both sides, since its child count went from 1 to 2. The
  // length taken from built also cuts off the line of the new last child.
  EXPECT_EQ(sealed.substr(sealed.find('\n') + 1, built.size() - built.find('\n') - 1),
            built.substr(built.find('\n') + 1));
  EXPECT_EQ(root.children().size(), 2u);
  // Sealing the next child leaves the sealed one as it was.
  root.add_child(VornNodeId::inst);
  // The subtree's text must start right after the root's line again. That line keeps its length,
  // because the count only goes from 2 to 3.
  EXPECT_EQ(describe(root).find(built.substr(built.find('\n') + 1)), sealed.find('\n') + 1);
}

// The argument lands in a float vector, so two samples differ in just those four bytes, or in
// none.
VornNode sample_tree(float x) {
  VornNode root = VornNode::make_root();
  VornNode& inst = root.add_child(VornNodeId::inst);
  inst.add_property(VornPropertyType::v3, "p").append(VornVec3{x, 2, 3});
  inst.add_child(VornNodeId::file).add_property(VornPropertyType::s, "p").append(std::string("rock"));
  return root;
}

// Values are compared as encoded bytes, which departs from float comparison both ways: a NaN
// equals one with the same bits, while 0.0 and -0.0 differ.
TEST(VornNode, EqualityIsDeepAndByBits) {
  EXPECT_EQ(sample_tree(1), sample_tree(1));
  EXPECT_FALSE(sample_tree(1) == sample_tree(2));
  const float nan_a = std::bit_cast<float>(0x7FC00001u), nan_b = std::bit_cast<float>(0x7FC00002u);
  EXPECT_EQ(sample_tree(nan_a), sample_tree(nan_a));
  EXPECT_FALSE(sample_tree(nan_a) == sample_tree(nan_b));
  EXPECT_FALSE(sample_tree(0.0f) == sample_tree(-0.0f));

  // The extra child makes the child counts 1 and 2, so the comparison already ends at the root.
  VornNode extra = sample_tree(1);
  extra.add_child(VornNodeId::file);
  EXPECT_FALSE(sample_tree(1) == extra);
}

// Trees read from files can be arbitrarily deep: nothing may recurse.
TEST(VornNode, DeepTreesCompareAndDestroyWithoutRecursion) {
  // Each node gets a single child, so the chain is 200,000 levels deep and no node in it is
  // sealed. The pointer stays good because nodes keep their place once added.
  auto chain = [] {
    VornNode root = VornNode::make_root();
    VornNode* at = &root;
    for (int i = 0; i < 200000; ++i) at = &at->add_child(VornNodeId::inst);
    return root;
  };
  // Covers both risks at once: comparing walks the two chains in step with loops, and each root
  // then frees its tree as a whole instead of node by node.
  EXPECT_EQ(chain(), chain());
}

}  // namespace
}  // namespace skald
