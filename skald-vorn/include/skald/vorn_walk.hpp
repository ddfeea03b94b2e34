// Walking a Vorn tree in file order.
#pragma once

#include <cstddef>
#include <vector>

#include "skald/vorn_node.hpp"

namespace skald {

// Visits a node and all its descendants in the order of their records in a
// file: every node before its descendants, children in order. An explicit
// stack, so that deep trees cannot overflow the call stack.
class VornPreorder {
 public:
  explicit VornPreorder(const VornNode& root) : next_(&root) {}

  // The next node, or nullptr once the whole tree has been visited.
  const VornNode* next() {
    const VornNode* node = next_;
    if (node == nullptr) return nullptr;
    depth_ = stack_.size();
    if (!node->children().empty()) stack_.push_back({node->children().begin(), node->children().size()});
    next_ = nullptr;
    while (!stack_.empty() && next_ == nullptr) {
      Frame& top = stack_.back();
      if (top.left == 0) {
        stack_.pop_back();
      } else {
        --top.left;
        next_ = &*top.next++;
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
    VornLinkedRange<VornNode>::iterator next;
    std::size_t left;
  };
  const VornNode* next_;
  std::size_t depth_ = 0;
  std::vector<Frame> stack_;
};

}  // namespace skald
