// What a Vorn tree holds beyond Orvane's instances, kept in a form that
// compares two trees node by node.
//
// A plain instance is an `inst` node that holds just what the conversion
// writes for an entry: one value each of the properties "p" v3, "r" v4,
// "s" v3 and "rf" l (in any order, each once), and one child, a `file` node
// without children that holds one "p" s value and whose hash "rf" names.
// The rest of a tree is the tree without its plain instances: every other
// node, in preorder, with its identifier, its properties (types, names and
// values by bits, in order) and the number of its children that are not
// plain instances. Hashes are left out: they number the nodes in creation
// order, so that one inserted instance shifts all that follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skald/vorn_file.hpp"
#include "skald/vorn_reader.hpp"
#include "skald/vorn_visitor.hpp"

namespace orvane::dump {

// Where two rests first differ: `path` names the node by identifiers and
// places, counting only nodes that are not plain instances ("root[0]/meta[1]"),
// empty for the list of roots; `reason` says what differs there.
struct TreeDifference {
  std::string path;
  std::string reason;
};

class TreeRest;

// The first node, in preorder, at which `old_rest` and `new_rest` differ;
// nullopt when they are equal.
std::optional<TreeDifference> first_difference(const TreeRest& old_rest, const TreeRest& new_rest);

class TreeRest {
 public:
  // The rest of `file`, as its bytes give it. Requires: `file` can be written.
  static TreeRest of(const skald::VornFile& file);

  // The rest of the tree that `records` hold.
  static TreeRest of(const skald::VornRecords& records);

  // The rest of what the conversion writes for any MPRT file: one bare root.
  static TreeRest of_converted_mprt();

 private:
  friend class TreeRestBuilder;
  friend std::optional<TreeDifference> first_difference(const TreeRest&, const TreeRest&);
  struct Node {
    skald::VornNodeId id;
    std::uint32_t children;      // those that are not plain instances
    std::size_t properties_end;  // into properties_; each node's bytes follow the last's
  };
  // The bytes of node `i`'s properties.
  std::string_view properties(std::size_t i) const;

  std::size_t roots_ = 0;
  std::vector<Node> nodes_;
  std::string properties_;  // every property encoded: type, name, values
};

// Builds the rest of a tree from its nodes as a reader visits them, holding
// no more of a plain instance than the instance itself until its child
// shows whether it is one.
class TreeRestBuilder final : public skald::VornVisitor {
 public:
  void enter(const skald::VornNodeView& node) override;
  void leave(const skald::VornNodeView& node) override;

  // The rest of the tree visited.
  TreeRest finish() && { return std::move(rest_); }

 private:
  static constexpr std::size_t kLeftOut = static_cast<std::size_t>(-1);
  static constexpr std::size_t kMaybePlain = static_cast<std::size_t>(-2);
  // Appends a node at `depth` whose properties were just appended to the
  // rest's; returns its number there.
  std::size_t add(skald::VornNodeId id, std::size_t depth);

  TreeRest rest_;
  // Per node on the way down: its number in the rest, or kLeftOut, or
  // kMaybePlain for an instance that may be plain, held in maybe_*.
  std::vector<std::size_t> open_;
  std::string maybe_properties_;  // its property records, as the file holds them
  std::uint64_t maybe_reference_ = 0;
};

}  // namespace orvane::dump
