// The storage behind one Vorn tree: its arena, its interned names and
// strings, its hash counter, the size of its root's record, and the reason,
// if any, why it cannot be written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "skald/vorn_node.hpp"
#include "vorn_arena.hpp"
#include "vorn_intern.hpp"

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

  // Reading records with the slot table at hand, for the passes over every
  // record: held in a local, the table stays in a register, where the
  // public ranges load it again after every byte written.
  struct Records {
    std::byte* const* slots;
    template <class T>
    const T& at(std::uint32_t ref) const {
      return *reinterpret_cast<const T*>(slots[ref >> VornRefs::kSlotShift] +
                                         std::size_t{ref & ((1u << VornRefs::kSlotShift) - 1)} *
                                             VornRefs::kUnit);
    }
    template <class T>
    const T& next(const T& record) const {
      return at<T>(record.next_);
    }
    // The first or last property, or the first child, of `node`. Requires:
    // it has one.
    const VornProperty& last_property(const VornNode& node) const {
      return at<VornProperty>(node.last_property_);
    }
    const VornProperty& first_property(const VornNode& node) const { return next(last_property(node)); }
    const VornNode& first_child(const VornNode& node) const { return next(at<VornNode>(node.last_child_)); }
  };
  Records records() const { return {arena.slots.data()}; }
  static std::uint32_t property_count(const VornNode& node) { return node.property_count_; }
  static std::uint32_t child_count(const VornNode& node) { return node.child_count_; }

  static bool is_root(const VornNode& node) { return node.is_root(); }

  // The tree of `node`, or null for a moved-from root.
  static VornTree* of_node(const VornNode& node) { return node.tree(); }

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

  // The number of nodes of the tree when `node` is its root, else 0: what a
  // pass over the whole tree can reserve for.
  static std::size_t tree_size_hint(const VornNode& node) {
    return node.is_root() && node.tree() ? node.tree()->node_count + 1 : 0;
  }

  // The node a root stands for is itself; this holds its hash.
  std::uint64_t root_hash;
  VornArena arena;
  VornIntern intern;
  VornHashCounter counter;
  std::string unwritable_reason;
  std::size_t node_count = 0;  // nodes in the arena, the root not counted
  // The size of the root's record in a file: every node's header and every
  // property's record, counted as they are added, so that the writer need
  // not walk the tree for it. Wraps only past 2^64, far beyond what a file
  // can hold.
  std::uint64_t record_bytes = 24;
};

}  // namespace skald::detail
