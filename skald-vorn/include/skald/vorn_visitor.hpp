// A Vorn file read as a stream of events: each node as its record is
// reached, in pre-order, with its properties still in their encoded bytes.
// A reader that wants the tree builds it from these events; one that only
// looks (a dump, a page) never holds more than the node at hand.
//
// The views point into bytes that the reader has checked; they are valid
// only during the call that receives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "skald/vorn_node.hpp"

namespace skald {

// The values of one property as a file stores them, decoded on access.
class VornEncodedValues {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = VornValue;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    VornValue operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.left_ == b.left_; }

   private:
    friend class VornEncodedValues;
    iterator(VornPropertyType type, const std::byte* at, std::size_t left)
        : type_(type), at_(at), left_(left) {}
    VornPropertyType type_ = VornPropertyType::b;
    const std::byte* at_ = nullptr;
    std::size_t left_ = 0;
  };

  // `bytes` hold `count` values of `type`: fixed-width values back to back,
  // or strings each ending in a 0x00 byte.
  VornEncodedValues(VornPropertyType type, std::uint32_t count, std::span<const std::byte> bytes)
      : type_(type), count_(count), bytes_(bytes) {}

  iterator begin() const { return {type_, bytes_.data(), count_}; }
  iterator end() const { return {}; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The encoded bytes of all values.
  std::span<const std::byte> bytes() const { return bytes_; }

 private:
  VornPropertyType type_;
  std::uint32_t count_;
  std::span<const std::byte> bytes_;
};

// One property record: its type, name and values.
struct VornPropertyView {
  VornPropertyType type;
  std::string_view name;  // valid UTF-8, already lower-case
  VornEncodedValues values;
};

// The property records of one node, in order.
class VornPropertyViews {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = VornPropertyView;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    VornPropertyView operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.left_ == b.left_; }

   private:
    friend class VornPropertyViews;
    iterator(const std::byte* at, const std::byte* end, std::size_t left) : at_(at), end_(end), left_(left) {}
    const std::byte* at_ = nullptr;
    const std::byte* end_ = nullptr;
    std::size_t left_ = 0;
  };

  // `bytes` hold `count` checked property records back to back.
  VornPropertyViews(std::uint32_t count, std::span<const std::byte> bytes) : count_(count), bytes_(bytes) {}

  iterator begin() const { return {bytes_.data(), bytes_.data() + bytes_.size(), count_}; }
  iterator end() const { return {}; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  std::uint32_t count_;
  std::span<const std::byte> bytes_;
};

// One node record: identifier, hash, where it stands, and its properties.
struct VornNodeView {
  VornNodeId id;
  std::uint64_t hash;
  std::size_t depth;  // 0 for a root
  std::uint32_t child_count;
  VornPropertyViews properties;
};

// Receives the nodes of a file in pre-order: enter for a node once its
// properties are read, then its children, each entered and left in turn,
// then leave for the node itself (with its identifier, hash, depth and
// child count; its properties were given on entering and are not again).
class VornVisitor {
 public:
  virtual void enter(const VornNodeView& node) = 0;
  virtual void leave(const VornNodeView& node) = 0;

 protected:
  ~VornVisitor() = default;
};

}  // namespace skald
