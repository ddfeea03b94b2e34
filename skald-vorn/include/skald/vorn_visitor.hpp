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

// An input iterator over `left` records that lie back to back, read by a
// Cursor: current() is the record at hand, next(more) steps past it and,
// when `more`, reads the one after.
template <class Cursor>
class VornRecordIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = typename Cursor::value_type;
  using difference_type = std::ptrdiff_t;
  VornRecordIterator() = default;
  VornRecordIterator(Cursor cursor, std::size_t left) : cursor_(cursor), left_(left) {}
  value_type operator*() const { return cursor_.current(); }
  VornRecordIterator& operator++() {
    --left_;
    cursor_.next(left_ != 0);
    return *this;
  }
  VornRecordIterator operator++(int) {
    VornRecordIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const VornRecordIterator& a, const VornRecordIterator& b) {
    return a.left_ == b.left_;
  }

 private:
  Cursor cursor_{};
  std::size_t left_ = 0;
};

// Reads values of one type, decoding each on access.
class VornValueCursor {
 public:
  using value_type = VornValue;
  VornValueCursor() = default;
  VornValueCursor(VornPropertyType type, const std::byte* at) : type_(type), at_(at) {}
  VornValue current() const;
  void next(bool more);

 private:
  VornPropertyType type_ = VornPropertyType::b;
  const std::byte* at_ = nullptr;
};

// The values of one property as a file stores them, decoded on access.
class VornEncodedValues {
 public:
  using iterator = VornRecordIterator<VornValueCursor>;

  // `bytes` hold `count` values of `type`: fixed-width values back to back,
  // or strings each ending in a 0x00 byte.
  VornEncodedValues(VornPropertyType type, std::uint32_t count, std::span<const std::byte> bytes)
      : type_(type), count_(count), bytes_(bytes) {}

  iterator begin() const { return {{type_, bytes_.data()}, count_}; }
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

  // Whether the property is of `wanted_type` and named `wanted_name`,
  // compared byte by byte in place: names are a letter or two, where a
  // call to compare them costs more than the comparison.
  constexpr bool is(VornPropertyType wanted_type, std::string_view wanted_name) const {
    if (type != wanted_type || name.size() != wanted_name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] != wanted_name[i]) return false;
    }
    return true;
  }
};

// Reads checked property records, each once: the record at hand is held
// decoded.
class VornPropertyCursor {
 public:
  using value_type = VornPropertyView;
  VornPropertyCursor() = default;
  // Reads the record at `at`, when `any`; the records end by `end`.
  VornPropertyCursor(const std::byte* at, const std::byte* end, bool any) : end_(end) {
    if (any) read(at);
  }
  const VornPropertyView& current() const { return current_; }
  void next(bool more) {
    if (more) read(current_.values.bytes().data() + current_.values.bytes().size());
  }

 private:
  void read(const std::byte* at);
  const std::byte* end_ = nullptr;
  VornPropertyView current_{VornPropertyType::b, {}, {VornPropertyType::b, 0, {}}};
};

// The property records of one node, in order.
class VornPropertyViews {
 public:
  using iterator = VornRecordIterator<VornPropertyCursor>;

  // `bytes` hold `count` checked property records back to back.
  VornPropertyViews(std::uint32_t count, std::span<const std::byte> bytes) : count_(count), bytes_(bytes) {}

  iterator begin() const { return {{bytes_.data(), bytes_.data() + bytes_.size(), count_ != 0}, count_}; }
  iterator end() const { return {}; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The records, as the file holds them.
  std::span<const std::byte> bytes() const { return bytes_; }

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
