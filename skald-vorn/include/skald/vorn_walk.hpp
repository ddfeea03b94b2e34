// Walking a Vorn tree in file order.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "skald/vorn_node.hpp"

namespace skald {

// Visits a node and all its descendants in the order of their records in a
// file: every node before its descendants, children in order. An explicit
// stack, so that deep trees cannot overflow the call stack.
class VornPreorder {
 public:
  explicit VornPreorder(VornTreeNode root) : next_(root) {}

  // The next node, or nothing once the whole tree has been visited.
  std::optional<VornTreeNode> next() {
    if (!next_) return std::nullopt;
    const VornTreeNode node = *next_;
    depth_ = stack_.size();
    const VornChildRange children = node.children();
    if (!children.empty()) stack_.push_back({children.begin(), children.size()});
    next_.reset();
    while (!stack_.empty() && !next_) {
      Frame& top = stack_.back();
      if (top.left == 0) {
        stack_.pop_back();
      } else {
        --top.left;
        next_ = *top.next++;
      }
    }
    return node;
  }

  // How deep the node that next() returned last lies: 0 for the root, 1 for
  // its children, and so on. A writer of nested forms closes, before each
  // node, as many nodes as the previous one was deeper, plus one.
  std::size_t depth() const { return depth_; }

 private:
  struct Frame {
    VornChildRange::iterator next;
    std::size_t left;
  };
  std::optional<VornTreeNode> next_;
  std::size_t depth_ = 0;
  std::vector<Frame> stack_;
};

}  // namespace skald
