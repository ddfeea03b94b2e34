// The in-memory Vorn scene: a tree of nodes with four-letter identifiers,
// per-tree hashes in creation order, typed and named property arrays and
// ordered children.
//
// A tree is built only by appending: nodes, properties and values are never
// removed or reordered. All storage of one tree belongs to its root; the
// nodes and properties reached from it stay valid, at stable addresses,
// for as long as the root exists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "skald/vorn_value.hpp"

namespace skald {

// Four lower-case ASCII letters, least significant byte first, so that the
// identifier reads as its name in a file.
enum class VornNodeId : std::uint32_t {
  root = 0x746F6F72,
  inst = 0x74736E69,
  file = 0x656C6966,
};

// The first hash of every tree; later nodes count up from it.
inline constexpr std::uint64_t kVornFirstHash = 0x534F54414B4C4546;

namespace detail {
struct VornTree;         // the storage shared by all nodes of one tree
struct PropertyLayout;   // where a property's name and values lie
struct PropertyStorage;  // how a property's data grows
}  // namespace detail

// A forward range over elements linked by `next`, as returned by the read
// accessors below. Valid while the tree lives.
template <class T>
class VornLinkedRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    iterator() = default;
    iterator(const T* at, std::size_t remaining) : at_(at), remaining_(remaining) {}
    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    iterator& operator++() {
      at_ = at_->next_;
      --remaining_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    // The lists are circular, so positions are told apart by what is left.
    friend bool operator==(iterator a, iterator b) { return a.remaining_ == b.remaining_; }

   private:
    const T* at_ = nullptr;
    std::size_t remaining_ = 0;
  };

  VornLinkedRange(const T* first, std::size_t size) : first_(first), size_(size) {}
  iterator begin() const { return iterator(first_, size_); }
  iterator end() const { return iterator(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  const T* first_;
  std::size_t size_;
};

class VornProperty;
class VornNode;

// The values of one property, decoded on access. Valid while the tree lives.
class VornValueRange {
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
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    friend class VornValueRange;
    iterator(const VornProperty* property, const std::byte* at, std::size_t index)
        : property_(property), at_(at), index_(index) {}
    const VornProperty* property_ = nullptr;
    const std::byte* at_ = nullptr;
    std::size_t index_ = 0;
  };

  explicit VornValueRange(const VornProperty& property) : property_(&property) {}
  iterator begin() const;
  iterator end() const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // The value at `index`. Requires: index < size(). Linear for strings,
  // constant for every other type.
  VornValue operator[](std::size_t index) const;

 private:
  const VornProperty* property_;
};

// A named array of values of one type. Created by VornNode::add_property and
// owned by the node's tree.
class VornProperty {
 public:
  VornPropertyType type() const;
  // The name, lower-cased when the property was added.
  std::string_view name() const;
  VornValueRange values() const { return VornValueRange(*this); }
  std::size_t value_count() const;

  // Appends `value` at the end. A value whose kind differs from type(), a
  // string holding a 0x00 byte, or a count past 4,294,967,295 cannot be
  // written to a file: the value is kept as far as it can be, and the tree is
  // marked so that VornFile::write refuses it with invalid data.
  void append(VornValue value);

  // Appends a string value holding a copy of `text`: append() of a string
  // value, without building one first.
  void append_string(std::string_view text);

  // Appends the values that `encoded` holds as a file stores them (see
  // vorn_encode_value), without decoding them: whole values of type() back
  // to back, strings each with its 0x00. As append() of each value in turn.
  // Requires: `encoded` is whole values of type(); for strings, it ends with
  // a 0x00 byte.
  void append_encoded(std::span<const std::byte> encoded);

  VornProperty(const VornProperty&) = delete;
  VornProperty& operator=(const VornProperty&) = delete;

 private:
  friend class VornNode;
  friend class VornValueRange;
  friend class VornLinkedRange<VornProperty>;
  friend struct detail::VornTree;
  friend struct detail::PropertyLayout;
  friend struct detail::PropertyStorage;
  VornProperty() = default;

  // A property lives in its tree's arena, followed by its name and values
  // (vorn_property_layout.hpp).
  const VornProperty* next_ = nullptr;  // circular: the last links to the first
  std::uint8_t kind_ = 0;               // VornValue index of the type
  std::uint8_t flags_ = 0;
  std::uint16_t name_size_ = 0;
  std::uint32_t value_count_ = 0;
};

// One node. A root (from make_root or make_node) owns its whole tree and can
// be moved; every other node lives inside the tree and is reached by
// reference from its parent.
class VornNode {
 public:
  // A new tree: its root has identifier `root`, hash kVornFirstHash, no
  // properties and no children; the tree's counter is left at the first hash
  // plus 1.
  static VornNode make_root();

  // A new tree whose root has the given identifier and hash, the counter at
  // `hash + 1`. For readers that rebuild a tree from a file.
  static VornNode make_node(VornNodeId id, std::uint64_t hash);

  // Appends a child with the next hash of the tree's counter (fetch-and-add
  // of 1, wrapping at 2^64) and returns it. The reference stays valid for the
  // tree's lifetime.
  VornNode& add_child(VornNodeId id);

  // Appends a child with the given hash; the counter is not advanced. For
  // readers that rebuild a tree from a file.
  VornNode& add_child(VornNodeId id, std::uint64_t hash);

  // Appends a property of `type` named `name` lower-cased (Unicode default
  // full lower-case mapping with Final_Sigma). Names need not be unique. A
  // name of more than 65,535 bytes after lower-casing marks the tree as
  // unwritable (only its first 65,535 bytes are kept). Requires: `name` is
  // valid UTF-8 (invalid sequences are kept as they are).
  VornProperty& add_property(VornPropertyType type, std::string_view name);

  VornNodeId identifier() const { return id_; }
  std::uint64_t hash() const { return hash_; }
  VornLinkedRange<VornProperty> properties() const {
    return {last_property_ ? last_property_->next_ : nullptr, property_count_};
  }
  VornLinkedRange<VornNode> children() const {
    return {last_child_ ? last_child_->next_ : nullptr, child_count_};
  }

  // Why the tree cannot be written as a Vorn file, or empty when it can.
  std::string_view unwritable_reason() const;

  // Moves a root with its tree; the moved-from root is left empty and may
  // only be destroyed or assigned to. Moving a node that is not a root
  // would tear it out of its tree and ends the process.
  VornNode(VornNode&& other) noexcept;
  VornNode& operator=(VornNode&& other) noexcept;
  VornNode(const VornNode&) = delete;
  VornNode& operator=(const VornNode&) = delete;
  ~VornNode();

 private:
  friend class VornLinkedRange<VornNode>;
  friend struct detail::VornTree;
  VornNode(VornNodeId id, std::uint64_t hash) : next_(nullptr), hash_(hash), id_(id) {}
  detail::VornTree& tree() const;
  // Counts `p` as this node's last property and links it in.
  VornProperty& link_property(detail::VornTree& t, VornProperty* p);
  // add_property for a name that lower-casing may change.
  VornProperty& add_lowered_property(VornPropertyType type, std::string_view name);

  // Roots hold their tree here; every other node lives in the tree's arena
  // (which finds the tree from the node's address) and links to its next
  // sibling. Both lists are circular and reached through their last element.
  union {
    const VornNode* next_;
    detail::VornTree* tree_;
  };
  VornProperty* last_property_ = nullptr;
  VornNode* last_child_ = nullptr;
  std::uint64_t hash_ = 0;
  VornNodeId id_ = VornNodeId::root;
  std::uint32_t property_count_ = 0;
  std::uint32_t child_count_ = 0;
  bool is_root_ = false;
};

// Deep equality: identifiers, hashes, properties (type, name, values by
// bits) and children, in order.
bool operator==(const VornNode& a, const VornNode& b);

}  // namespace skald
