/*
 * Reduces a Vorn tree to what it holds beside plain instances, and finds the first place where two
 * such remainders differ. TreeRest::of flattens the tree in preorder into nodes_, each with its
 * count of kept children and the end of its bytes in the shared string properties_.
 * first_difference steps through two of these lists together and rebuilds each node's path from
 * the child counts alone, so the order and the counts must agree.
 */
#include "tree_rest.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <variant>

#include "dump_format.hpp"

namespace orvane::dump {
namespace {

using skald::VornNode;
using skald::VornNodeId;
using skald::VornPropertyType;

// True only for an inst node with exactly p, r, s and rf, in any order and one value each, over
// one childless file node that holds a single path. Anything more or different keeps the node in
// the rest, where a change to it is noticed.
bool is_plain_instance(const VornNode& node) {
  if (node.identifier() != VornNodeId::inst || node.properties().size() != 4 || node.children().size() != 1)
    return false;
  const VornNode& file = *node.children().begin();
  if (file.identifier() != VornNodeId::file || !file.children().empty() || file.properties().size() != 1)
    return false;
  const skald::VornProperty& path = *file.properties().begin();
  if (path.type() != VornPropertyType::s || path.name() != "p" || path.value_count() != 1) return false;
  constexpr std::array<std::string_view, 4> kNames = {"p", "r", "s", "rf"};
  constexpr std::array<VornPropertyType, 4> kTypes = {VornPropertyType::v3, VornPropertyType::v4,
                                                      VornPropertyType::v3, VornPropertyType::l};
  std::array<bool, 4> seen{};
  for (const skald::VornProperty& property : node.properties()) {
    const auto at = std::ranges::find(kNames, property.name());
    if (at == kNames.end()) return false;
    const auto k = static_cast<std::size_t>(at - kNames.begin());
    // With exactly four properties and repeats refused, passing the loop means that each of the
    // four names occurred once.
    if (seen[k] || property.type() != kTypes[k] || property.value_count() != 1) return false;
    seen[k] = true;
    if (k == 3 && std::get<std::uint64_t>(property.values()[0]) != file.hash()) return false;
  }
  return true;
}

template <class T>
void append_raw(std::string& out, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  const std::size_t at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

// Appends the properties of `node`, each as its type, name and values, with
// sizes in front of the texts, so that equal bytes mean equal properties.
// Floats go by their bits.
void append_properties(const VornNode& node, std::string& out) {
  for (const skald::VornProperty& property : node.properties()) {
    append_raw(out, property.type());
    append_raw(out, property.name().size());
    out += property.name();
    append_raw(out, property.value_count());
    for (const skald::VornValue& value : property.values()) {
      std::visit(
          [&out](const auto& held) {
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::string>) {
              // Without the size, the values "ab", "c" and "a", "bc" would give the same bytes.
              append_raw(out, held.size());
              out += held;
            } else {
              append_raw(out, held);
            }
          },
          value);
    }
  }
}

}  // namespace

TreeRest TreeRest::of(const skald::VornFile& file) {
  TreeRest rest;
  rest.roots_ = file.roots().size();
  // Preorder with an explicit stack, since files may nest deeper than the
  // call stack: children are pushed last first.
  std::vector<const VornNode*> stack;
  for (auto root = file.roots().rbegin(); root != file.roots().rend(); ++root) stack.push_back(&*root);
  while (!stack.empty()) {
    const VornNode& node = *stack.back();
    stack.pop_back();
    append_properties(node, rest.properties_);
    // An index, not an iterator, since the pushes below may move the stack's memory.
    const std::size_t first_child = stack.size();
    for (const VornNode& child : node.children()) {
      if (!is_plain_instance(child)) stack.push_back(&child);
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_child), stack.end());
    // Nothing has been popped since first_child was taken, so the difference is the number of kept
    // children: 2 for a node with five children of which three are plain instances.
    rest.nodes_.push_back(
        {node.identifier(), static_cast<std::uint32_t>(stack.size() - first_child), rest.properties_.size()});
  }
  return rest;
}

// Lets an MPRT file be compared with a Vorn file: its rest is that of a tree with one root and no
// children.
TreeRest TreeRest::of_converted_mprt() {
  skald::VornFile file;
  file.add_root(VornNode::make_root());
  return of(file);
}

// With ends 10, 10 and 25, node 1 has no bytes and node 2 has the 15 from offset 10.
std::string_view TreeRest::properties(std::size_t i) const {
  const std::size_t begin = i == 0 ? 0 : nodes_[i - 1].properties_end;
  return std::string_view(properties_).substr(begin, nodes_[i].properties_end - begin);
}

std::optional<TreeDifference> first_difference(const TreeRest& old_rest, const TreeRest& new_rest) {
  if (old_rest.roots_ != new_rest.roots_) {
    return TreeDifference{"", "roots: " + std::to_string(old_rest.roots_) + " in OLD, " +
                                  std::to_string(new_rest.roots_) + " in NEW"};
  }
  // The nodes whose children are being walked; up to a difference both
  // rests have the same shape, so one walk serves both.
  struct Level {
    std::string path;  // of the node whose children these are, "" for the roots
    std::uint32_t left;
    // Counts kept children only, whatever their identifiers, so [1] in a path is the second child
    // that is not a plain instance.
    std::uint32_t next;  // place of the next child
  };
  std::vector<Level> levels{{"", static_cast<std::uint32_t>(old_rest.roots_), 0}};
  // Indexing new_rest with the same i stays in range because the root counts and the child counts
  // of all earlier nodes were found equal.
  for (std::size_t i = 0; i < old_rest.nodes_.size(); ++i) {
    while (levels.back().left == 0) levels.pop_back();
    Level& level = levels.back();
    const TreeRest::Node& a = old_rest.nodes_[i];
    const TreeRest::Node& b = new_rest.nodes_[i];
    std::string path = level.path;
    if (!path.empty()) path += "/";
    path += identifier_text(a.id) + "[" + std::to_string(level.next) + "]";
    // Both counters change before the push at the end of the loop, which may invalidate `level`.
    --level.left;
    ++level.next;
    if (a.id != b.id) {
      return TreeDifference{std::move(path), "identifier: " + identifier_text(a.id) + " in OLD, " +
                                                 identifier_text(b.id) + " in NEW"};
    }
    if (old_rest.properties(i) != new_rest.properties(i)) {
      return TreeDifference{std::move(path), "the properties differ"};
    }
    // Has to return before the walk goes deeper: with unequal counts, the same index would no
    // longer mean the same place in both trees.
    if (a.children != b.children) {
      return TreeDifference{
          std::move(path), "child nodes beyond plain instances: " + std::to_string(a.children) + " in OLD, " +
                               std::to_string(b.children) + " in NEW"};
    }
    if (a.children != 0) levels.push_back({std::move(path), a.children, 0});
  }
  return std::nullopt;
}

}  // namespace orvane::dump
