// The read accessors: nodes, properties and values as views, whether their
// nodes are still built or sealed.
#include <cstring>

#include "skald/little_endian.hpp"
#include "skald/vorn_node.hpp"
#include "vorn_tree.hpp"
#include "vorn_views.hpp"

namespace skald {

using detail::VornTree;
using detail::VornViews;

VornValue VornValueRange::operator[](std::size_t index) const {
  const std::size_t width = vorn_value_width(type_);
  // Values of fixed width are reached directly; strings have to be walked from the first, so
  // reading one costs time in proportion to its index.
  if (width != 0) return vorn_decode_value(type_, values_ + index * width);
  const std::byte* at = values_;
  // index < size(): a property with values holds them at `at`, never null.
  // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker)
  for (std::size_t i = 0; i < index; ++i) at += std::strlen(reinterpret_cast<const char*>(at)) + 1;
  return vorn_decode_value(VornPropertyType::s, at);
}

// The tree is found from the property's address, so this must be the record in the arena and not a
// copy of it.
VornTreeProperty::VornTreeProperty(const VornProperty& property)
    : VornTreeProperty(VornViews::of(VornTree::of(&property), property)) {}

VornTreeProperty VornPropertyRange::iterator::operator*() const {
  // A null values_ marks a node still built, and decides which type at_ points to.
  if (values_ == nullptr) return VornViews::of(*tree_, *static_cast<const VornProperty*>(at_));
  return VornViews::of(*tree_, *static_cast<const detail::VornNodeShape::Property*>(at_), values_);
}

VornPropertyRange::iterator& VornPropertyRange::iterator::operator++() {
  if (values_ == nullptr) {
    // The list is circular, so after the last property at_ is the first again; only left_ tells
    // the end.
    at_ = &tree_->next_property(*static_cast<const VornProperty*>(at_));
  } else {
    const auto* entry = static_cast<const detail::VornNodeShape::Property*>(at_);
    // A string property is passed by its 4-byte count and the bytes it counts. Entries of a shape
    // lie side by side, so the next one follows directly.
    values_ += entry->is_string ? 4 + std::size_t{load_le<std::uint32_t>(values_)} : entry->fixed_bytes;
    at_ = entry + 1;
  }
  --left_;
  return *this;
}

VornTreeNode VornChildRange::iterator::operator*() const {
  // The child still built is the newest, so it comes last, after all the sealed ones.
  if (building_ != nullptr && left_ == 1) return VornTreeNode(*building_);
  return VornViews::sealed(tree_, sealed_);
}

VornChildRange::iterator& VornChildRange::iterator::operator++() {
  // On the child still built, the cursor has no record left to skip: it is at the end of the runs,
  // or empty if no child was sealed.
  if (building_ == nullptr || left_ != 1) sealed_ = detail::VornSealing::skip_subtree(*tree_, sealed_);
  --left_;
  return *this;
}

VornTreeNode::VornTreeNode(const VornNode& node) : tree_(node.tree()), node_(&node) {}

VornNodeId VornTreeNode::identifier() const {
  if (node_ != nullptr) return node_->identifier();
  // The identifier is the first word of the prepared header, shared by all records of the shape.
  return static_cast<VornNodeId>(load_le<std::uint32_t>(VornViews::shape_of(*tree_, sealed_.at).header));
}

std::uint64_t VornTreeNode::hash() const {
  if (node_ != nullptr) return node_->hash();
  // The hash follows the shape index and the size, 4 bytes each.
  return load_le<std::uint64_t>(sealed_.at + 8);
}

VornPropertyRange VornTreeNode::properties() const { return VornViews::properties(*this); }

VornChildRange VornTreeNode::children() const { return VornViews::children(*this); }

}  // namespace skald
