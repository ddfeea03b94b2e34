#include "tree_rest.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <type_traits>
#include <variant>

#include "dump_format.hpp"

namespace orvane::dump {
namespace {

using skald::VornNodeId;
using skald::VornNodeView;
using skald::VornPropertyType;
using skald::VornPropertyView;

template <class T>
void append_raw(std::string& out, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  const std::size_t at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

// Appends `properties`, each as its type, name and values as
// the file stores them, with sizes in front, so that equal bytes mean equal
// properties (floats by their bits).
void append_properties(const skald::VornPropertyViews& properties, std::string& out) {
  for (const VornPropertyView& property : properties) {
    append_raw(out, property.type);
    append_raw(out, property.name.size());
    out += property.name;
    append_raw(out, property.values.size());
    const std::span<const std::byte> values = property.values.bytes();
    append_raw(out, values.size());
    out.append(reinterpret_cast<const char*>(values.data()), values.size());
  }
}

// Whether the properties of `node` are those of a plain instance; then
// `reference` is its "rf" value.
bool has_instance_properties(const VornNodeView& node, std::uint64_t& reference) {
  if (node.id != VornNodeId::inst || node.properties.size() != 4 || node.child_count != 1) return false;
  constexpr std::array<std::string_view, 4> kNames = {"p", "r", "s", "rf"};
  constexpr std::array<VornPropertyType, 4> kTypes = {VornPropertyType::v3, VornPropertyType::v4,
                                                      VornPropertyType::v3, VornPropertyType::l};
  std::array<bool, 4> seen{};
  for (const VornPropertyView& property : node.properties) {
    std::size_t k = 0;
    while (k < kNames.size() && !property.is(kTypes[k], kNames[k])) ++k;
    if (k == kNames.size() || seen[k] || property.values.size() != 1) return false;
    seen[k] = true;
    if (k == 3) reference = std::get<std::uint64_t>(*property.values.begin());
  }
  return true;
}

// Whether `node` is the `file` child of a plain instance whose "rf" is
// `reference`.
bool is_plain_file(const VornNodeView& node, std::uint64_t reference) {
  if (node.id != VornNodeId::file || node.child_count != 0 || node.properties.size() != 1 ||
      node.hash != reference)
    return false;
  const VornPropertyView path = *node.properties.begin();
  return path.is(VornPropertyType::s, "p") && path.values.size() == 1;
}

}  // namespace

void TreeRestBuilder::enter(const VornNodeView& node) {
  if (!open_.empty() && open_.back() == kMaybePlain) {
    // The only child of an instance that may be plain.
    if (is_plain_file(node, maybe_reference_)) {
      open_.back() = kLeftOut;
      open_.push_back(kLeftOut);
      return;
    }
    const auto* held = reinterpret_cast<const std::byte*>(maybe_properties_.data());
    append_properties(skald::VornPropertyViews(4, {held, maybe_properties_.size()}), rest_.properties_);
    open_.back() = add(VornNodeId::inst, node.depth - 1);
  }
  if (node.depth != 0 && has_instance_properties(node, maybe_reference_)) {
    // The records as they are, encoded only if the instance is not plain
    // after all: the bytes may be gone by then.
    const std::span<const std::byte> records = node.properties.bytes();
    maybe_properties_.assign(reinterpret_cast<const char*>(records.data()), records.size());
    open_.push_back(kMaybePlain);
    return;
  }
  append_properties(node.properties, rest_.properties_);
  open_.push_back(add(node.id, node.depth));
}

void TreeRestBuilder::leave(const VornNodeView&) { open_.pop_back(); }

std::size_t TreeRestBuilder::add(VornNodeId id, std::size_t depth) {
  if (depth == 0) {
    ++rest_.roots_;
  } else {
    ++rest_.nodes_[open_[depth - 1]].children;
  }
  rest_.nodes_.push_back({id, 0, rest_.properties_.size()});
  return rest_.nodes_.size() - 1;
}

TreeRest TreeRest::of(const skald::VornRecords& records) {
  TreeRestBuilder builder;
  records.visit(builder);
  return std::move(builder).finish();
}

TreeRest TreeRest::of(const skald::VornFile& file) {
  return of(skald::check_vorn_bytes(file.to_bytes().value()).value());
}

TreeRest TreeRest::of_converted_mprt() {
  skald::VornFile file;
  file.add_root(skald::VornNode::make_root());
  return of(file);
}

std::string_view TreeRest::properties(std::size_t i) const {
  const std::size_t begin = i == 0 ? 0 : nodes_[i - 1].properties_end;
  return std::string_view(properties_).substr(begin, nodes_[i].properties_end - begin);
}

namespace {

// One node on the way down: its identifier and its place among the nodes
// beside it that are not plain instances.
struct Step {
  VornNodeId id;
  std::uint32_t place;
};

// "root[0]/meta[2]". A path deeper than any file one builds by hand keeps
// its first and last steps and counts the rest, so that a file nested a
// million deep gives a line, not megabytes.
std::string path_text(std::span<const Step> steps) {
  constexpr std::size_t kShownAtEachEnd = 8;
  std::string text;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps.size() > 2 * kShownAtEachEnd && i == kShownAtEachEnd) {
      text += "/... " + std::to_string(steps.size() - 2 * kShownAtEachEnd) + " more ...";
      i = steps.size() - kShownAtEachEnd - 1;
      continue;
    }
    if (i != 0) text += "/";
    text += identifier_text(steps[i].id) + "[" + std::to_string(steps[i].place) + "]";
  }
  return text;
}

}  // namespace

std::optional<TreeDifference> first_difference(const TreeRest& old_rest, const TreeRest& new_rest) {
  if (old_rest.roots_ != new_rest.roots_) {
    return TreeDifference{"", "roots: " + std::to_string(old_rest.roots_) + " in OLD, " +
                                  std::to_string(new_rest.roots_) + " in NEW"};
  }
  // Up to a difference both rests have the same shape, so that one walk
  // serves both: `steps` leads to the node at hand, and `left` holds how
  // many children of each node on the way are still to come (the roots
  // first).
  std::vector<Step> steps;
  std::vector<std::size_t> left{old_rest.roots_};
  for (std::size_t i = 0; i < old_rest.nodes_.size(); ++i) {
    while (left.back() == 0) {
      left.pop_back();
      steps.pop_back();
    }
    --left.back();
    const TreeRest::Node& a = old_rest.nodes_[i];
    const TreeRest::Node& b = new_rest.nodes_[i];
    // The place follows the sibling before, if any, at this depth.
    const bool after_sibling = steps.size() == left.size();
    const std::uint32_t place = after_sibling ? steps.back().place + 1 : 0;
    if (after_sibling) steps.pop_back();
    steps.push_back({a.id, place});
    if (a.id != b.id) {
      return TreeDifference{path_text(steps), "identifier: " + identifier_text(a.id) + " in OLD, " +
                                                  identifier_text(b.id) + " in NEW"};
    }
    if (old_rest.properties(i) != new_rest.properties(i)) {
      return TreeDifference{path_text(steps), "the properties differ"};
    }
    if (a.children != b.children) {
      return TreeDifference{path_text(steps),
                            "child nodes beyond plain instances: " + std::to_string(a.children) +
                                " in OLD, " + std::to_string(b.children) + " in NEW"};
    }
    if (a.children != 0) left.push_back(a.children);
  }
  return std::nullopt;
}

}  // namespace orvane::dump
