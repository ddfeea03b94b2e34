// The storage behind one Vorn tree: its arena, its interned names and
// node shapes, its hash counter, and the reason, if any, why it cannot be
// written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "skald/vorn_node.hpp"
#include "vorn_arena.hpp"
#include "vorn_intern.hpp"
#include "vorn_sealed.hpp"

namespace skald::detail {

// The hash that the next node of a tree takes.
struct VornHashCounter {
  std::atomic<std::uint64_t> next;
  // Returns the current value and advances it by 1 in one atomic step.
  std::uint64_t take() { return next.fetch_add(1, std::memory_order_relaxed); }
};

struct VornTree {
  explicit VornTree(std::uint64_t hash) : root_hash(hash), arena(this) {
    counter.next.store(hash + 1, std::memory_order_relaxed);
  }
  VornTree(const VornTree&) = delete;
  VornTree& operator=(const VornTree&) = delete;

  // The tree that holds `object`, a node or property record of its arena.
  static VornTree& of(const void* object) { return *static_cast<VornTree*>(VornArena::owner_of(object)); }

  // The tree of `node`, or null for a moved-from root.
  static VornTree* of_node(const VornNode& node) { return node.tree(); }

  // What the passes over a tree read of a node still built.
  static std::uint32_t property_count(const VornNode& node) { return node.property_count_; }
  static std::uint32_t child_count(const VornNode& node) { return node.child_count_; }
  // Its first property, or null for none.
  const VornProperty* first_property(const VornNode& node) const {
    return node.last_property_ == 0 ? nullptr
                                    : &at<VornProperty>(at<VornProperty>(node.last_property_).next_);
  }
  const VornProperty& next_property(const VornProperty& p) const { return at<VornProperty>(p.next_); }
  // The child still built, or null.
  const VornNode* building_child(const VornNode& node) const {
    return node.last_child_ == 0 ? nullptr : &at<VornNode>(node.last_child_);
  }
  // The children already sealed.
  static std::uint32_t sealed_children(const VornNode& node) {
    return node.child_count_ - (node.last_child_ != 0 ? 1 : 0);
  }

  template <class T>
  T& at(std::uint32_t ref) const {
    return *reinterpret_cast<T*>(arena.at(ref));
  }

  // A new property record of `type` named `name`, and its reference.
  // Inline, and defined in vorn_node.cpp, its only user.
  inline std::pair<VornProperty*, std::uint32_t> new_property(VornPropertyType type, std::string_view name);

  // Appends the record at `ref` to the circular list whose last element is
  // `last`, and makes it the last.
  template <class T>
  void link_last(std::uint32_t& last, T* record, std::uint32_t ref) const {
    if (last != 0) {
      T& tail = at<T>(last);
      record->next_ = tail.next_;
      tail.next_ = ref;
    } else {
      record->next_ = ref;
    }
    last = ref;
  }

  // Records the first reason why the tree cannot be written.
  void mark_unwritable(std::string reason) {
    if (unwritable_reason.empty()) unwritable_reason = std::move(reason);
  }

  // The node a root stands for is itself; this holds its hash.
  std::uint64_t root_hash;
  VornArena arena;
  VornIntern intern;
  VornNodeShapes node_shapes;
  VornHashCounter counter;
  std::string unwritable_reason;
  // What sealing reuses: the nodes still built below the one that gets a
  // child, with their record sizes, and a node's properties.
  struct Building {
    VornNode* node;
    std::uint64_t size;  // its file record
    std::size_t values;  // the values of its sealed record
  };
  std::vector<Building> seal_chain;
  std::vector<std::uint32_t> seal_key;
};

}  // namespace skald::detail
