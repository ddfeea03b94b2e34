// What the read accessors hand out: views of nodes still built and of
// sealed ones, and of their properties.
#pragma once

#include <cstdint>

#include "skald/little_endian.hpp"
#include "skald/vorn_node.hpp"
#include "vorn_property_layout.hpp"
#include "vorn_sealed.hpp"
#include "vorn_tree.hpp"

namespace skald::detail {

struct VornViews {
  using L = PropertyLayout;

  // The view points at the values where they lie. Sealing the node gives back its property records
  // and moved values, so a view taken before must not be read afterwards.
  static VornTreeProperty of(const VornTree& tree, const VornProperty& p) {
    const VornShape& shape = tree.intern.shape_at(L::shape_index(p));
    const L::Held held = L::held(p, shape, tree.arena);
    return {{reinterpret_cast<const char*>(shape.name_bytes), shape.name_size},
            static_cast<VornPropertyType>(shape.code),
            held.count,
            held.values,
            held.bytes};
  }

  // Here at is where this property's part of the sealed record begins, which only a walk over the
  // properties before it can tell, since strings vary in length.
  static VornTreeProperty of(const VornTree& tree, const VornNodeShape::Property& entry,
                             const std::byte* at) {
    const VornShape& shape = tree.intern.shape_at(entry.shape);
    // For strings the size is the count in front of them, and the values start 4 bytes later.
    const std::size_t bytes = entry.is_string ? load_le<std::uint32_t>(at) : entry.fixed_bytes;
    return {{reinterpret_cast<const char*>(shape.name_bytes), shape.name_size},
            static_cast<VornPropertyType>(shape.code),
            entry.count,
            entry.is_string ? at + 4 : at,
            bytes};
  }

  // node_ is left unset, which is how the accessors tell a sealed record from a node still built.
  static VornTreeNode sealed(const VornTree* tree, VornRunCursor at) {
    VornTreeNode view;
    view.tree_ = tree;
    view.sealed_ = at;
    return view;
  }

  // The first word of each sealed record is its shape's index, without the + 1 used in recent_ and
  // index_.
  static const VornNodeShape& shape_of(const VornTree& tree, const std::byte* record) {
    return tree.node_shapes.at(load_le<std::uint32_t>(record));
  }

  static VornPropertyRange properties(const VornTreeNode& view) {
    VornPropertyRange range;
    VornPropertyRange::iterator& it = range.first_;
    it.tree_ = view.tree_;
    if (view.tree_ == nullptr) return range;  // a moved-from root
    if (view.node_ != nullptr) {
      // values_ stays null on this path, which tells the iterator that at_ is a VornProperty.
      it.at_ = view.tree_->first_property(*view.node_);
      it.left_ = VornTree::property_count(*view.node_);
      return range;
    }
    const VornNodeShape& shape = shape_of(*view.tree_, view.sealed_.at);
    it.at_ = view.tree_->node_shapes.properties(shape);
    // The entries give types and counts while values_ runs through the record beside them, so the
    // iterator has to move both together.
    it.values_ = view.sealed_.at + shape.values_at;
    it.left_ = shape.property_count;
    return range;
  }

  // The size of the file record of the node of `view`.
  static std::uint64_t record_size(const VornTreeNode& view) {
    // That is the size of a bare node header.
    if (view.tree_ == nullptr) return 24;  // a moved-from root holds nothing
    if (view.node_ != nullptr) return VornSealing::record_size(*view.tree_, *view.node_);
    // Sealing stored the size of the whole subtree, so nothing has to be walked.
    return load_le<std::uint32_t>(view.sealed_.at + 4);
  }

  static VornChildRange children(const VornTreeNode& view) {
    VornChildRange range;
    VornChildRange::iterator& it = range.first_;
    it.tree_ = view.tree_;
    const VornTree* tree = view.tree_;
    if (tree == nullptr) return range;
    if (view.node_ != nullptr) {
      // If no child is sealed yet, the cursor is empty, and the iterator goes straight to the
      // child still built.
      it.sealed_ = VornSealing::first_sealed(tree->arena, *view.node_);
      it.building_ = tree->building_child(*view.node_);
      // This counts the child still built as well, so the iterator reaches it when left_ is 1.
      it.left_ = VornTree::child_count(*view.node_);
      return range;
    }
    const std::byte* record = view.sealed_.at;
    const VornNodeShape& shape = shape_of(*tree, record);
    if (shape.form == VornNodeShape::kOne) {
      // The one child is the next record after this one. Going through advance finds it even when
      // it starts the next run.
      it.sealed_ = VornSealing::advance(tree->arena, view.sealed_,
                                        VornSealing::sealed_bytes(tree->node_shapes, shape, record));
      it.left_ = 1;
    } else if (shape.form == VornNodeShape::kMany) {
      // The words that put_record wrote after the hash: the child count at 16, the first run at
      // 20. For a kLeaf record neither branch applies, since it has no children to point to.
      it.sealed_ = VornSealing::cursor_at(tree->arena, load_le<std::uint32_t>(record + 20));
      it.left_ = load_le<std::uint32_t>(record + 16);
    }
    return range;
  }
};

}  // namespace skald::detail
