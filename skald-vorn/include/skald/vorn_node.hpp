// The in-memory Vorn scene: a tree of nodes with four-letter identifiers,
// per-tree hashes in creation order, typed and named property arrays and
// ordered children.
//
// A tree is built only by appending: nodes, properties and values are never
// removed or reordered. All storage of one tree belongs to its root; the
// nodes and properties reached from it stay valid, at stable addresses,
// for as long as the root exists.
//
// A tree is held compactly: nodes and properties link by 32-bit references,
// a property's one value sits in its own record, and each distinct property
// name is held once per tree with its type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

class VornNode;

namespace detail {
struct VornTree;         // the storage of one tree
struct PropertyLayout;   // where a property's values lie
struct PropertyStorage;  // how a property's values grow

// Where the 32-bit references of one tree lead: 4-byte units counted through
// a table of 16 KiB slots (vorn_arena.hpp).
struct VornRefs {
  static constexpr std::size_t kSlotSize = 16384;
  static constexpr std::size_t kUnit = 4;
  static constexpr unsigned kSlotShift = 12;
  std::vector<std::byte*> slots;
  std::byte* at(std::uint32_t ref) const {
    return slots[ref >> kSlotShift] + std::size_t{ref & ((1u << kSlotShift) - 1)} * kUnit;
  }
};

// The references of the tree that `node` belongs to.
const VornRefs& refs_of(const VornNode& node);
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
    iterator(const detail::VornRefs* refs, const T* at, std::size_t remaining)
        : refs_(refs), at_(at), remaining_(remaining) {}
    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    iterator& operator++() {
      at_ = reinterpret_cast<const T*>(refs_->at(at_->next_));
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
    const detail::VornRefs* refs_ = nullptr;
    const T* at_ = nullptr;
    std::size_t remaining_ = 0;
  };

  VornLinkedRange(const detail::VornRefs* refs, std::uint32_t last, std::size_t size)
      : refs_(refs), last_(last), size_(size) {}
  iterator begin() const {
    if (size_ == 0) return iterator();
    const T* last = reinterpret_cast<const T*>(refs_->at(last_));
    return iterator(refs_, reinterpret_cast<const T*>(refs_->at(last->next_)), size_);
  }
  iterator end() const { return iterator(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  const detail::VornRefs* refs_;
  std::uint32_t last_;
  std::size_t size_;
};

class VornProperty;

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
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    friend class VornValueRange;
    iterator(const VornProperty* property, std::size_t index) : property_(property), index_(index) {}
    const VornProperty* property_ = nullptr;
    std::size_t index_ = 0;
  };

  explicit VornValueRange(const VornProperty& property) : property_(&property) {}
  iterator begin() const { return iterator(property_, 0); }
  iterator end() const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // The value at `index`. Requires: index < size().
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

  // A property record lives in its tree's arena, its value right after it
  // (vorn_property_layout.hpp).
  std::uint32_t next_ = 0;   // circular: the last links to the first
  std::uint32_t shape_ = 0;  // type and name, and how the values are held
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
  std::uint64_t hash() const;
  VornLinkedRange<VornProperty> properties() const {
    return {&detail::refs_of(*this), last_property_, property_count_};
  }
  VornLinkedRange<VornNode> children() const { return {&detail::refs_of(*this), last_child_, child_count_}; }

  // Why the tree cannot be written as a Vorn file, or empty when it can.
  std::string_view unwritable_reason() const;

  // The bytes that the whole tree of this node holds in its arena: for
  // measurements.
  std::size_t tree_bytes() const;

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
  friend const detail::VornRefs& detail::refs_of(const VornNode& node);
  // Marks a root in next_: no reference of an arena can be this.
  static constexpr std::uint32_t kRootMark = 0xFFFFFFFF;
  VornNode(VornNodeId id, std::uint64_t hash) : id_(id) { set_word(hash); }
  bool is_root() const { return next_ == kRootMark; }
  detail::VornTree* tree() const;
  void set_word(std::uint64_t word) { std::memcpy(word_, &word, sizeof word); }
  std::uint64_t word() const {
    std::uint64_t w;
    std::memcpy(&w, word_, sizeof w);
    return w;
  }
  // Counts `p`, at `ref`, as this node's last property and links it in.
  VornProperty& link_property(detail::VornTree& t, VornProperty* p, std::uint32_t ref);
  // add_property for a name that lower-casing may change.
  VornProperty& add_lowered_property(VornPropertyType type, std::string_view name);

  // A node record in its tree's arena; lists are circular and reached through
  // their last element. A root holds its tree's address where other nodes
  // hold their hash (its hash is in the tree) and kRootMark as its next.
  // The first 24 bytes are laid out as a file's node header, the next link
  // where the file has the record's size, so that the writer copies them at
  // once (vorn_writer.cpp).
  VornNodeId id_ = VornNodeId::root;
  std::uint32_t next_ = 0;
  std::uint32_t word_[2] = {0, 0};
  std::uint32_t property_count_ = 0;
  std::uint32_t child_count_ = 0;
  std::uint32_t last_property_ = 0;
  std::uint32_t last_child_ = 0;
};

// Deep equality: identifiers, hashes, properties (type, name, values by
// bits) and children, in order.
bool operator==(const VornNode& a, const VornNode& b);

}  // namespace skald
