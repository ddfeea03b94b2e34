// The in-memory Vorn scene: a tree of nodes with four-letter identifiers,
// per-tree hashes in creation order, typed and named property arrays and
// ordered children.
//
// A tree is built only by appending: nodes, properties and values are never
// removed or reordered. All storage of one tree belongs to its root; the
// nodes and properties reached from it stay valid, at stable addresses,
// for as long as the root exists.
//
// A tree is held compactly: a node is laid out in its final form once its
// parent gets its next child, holding only what varies (its hash, its values
// and its children) after a reference to its shape, which holds what
// repeats (identifier, property types, names and value counts) once per
// tree. Only the nodes still built are objects of their own.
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
class VornProperty;

namespace detail {
struct VornTree;         // the storage of one tree
struct PropertyLayout;   // where a property's values lie
struct PropertyStorage;  // how a property's values grow
struct VornSealing;      // nodes laid out in their final form
struct VornViews;        // what the read accessors hand out
struct VornNodeShape;    // what repeats among sealed nodes

// Where the 32-bit references of one tree lead: 4-byte units counted through
// a table of 16 KiB slots (vorn_arena.hpp).
struct VornRefs {
  static constexpr std::size_t kSlotSize = 16384;
  static constexpr std::size_t kUnit = 4;
  static constexpr unsigned kSlotShift = 12;
  std::vector<std::byte*> slots;
  std::byte* at(std::uint32_t ref) const {
    const std::size_t offset = std::size_t{ref & ((1u << kSlotShift) - 1)} * kUnit;
    return slots[ref >> kSlotShift] + offset;
  }
};

// A place in the sealed records of one parent: the record at `at`, the end
// of its run and the run after it (0 for none).
struct VornRunCursor {
  const std::byte* at = nullptr;
  const std::byte* end = nullptr;
  std::uint32_t next_run = 0;
};
}  // namespace detail

// The values of one property, decoded on access. Valid while the tree lives
// and the property's node may be used.
class VornValueRange {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = VornValue;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    VornValue operator*() const { return (*range_)[index_]; }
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
    iterator(const VornValueRange* range, std::size_t index) : range_(range), index_(index) {}
    const VornValueRange* range_ = nullptr;
    std::size_t index_ = 0;
  };

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, count_); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The value at `index`. Requires: index < size().
  VornValue operator[](std::size_t index) const;

 private:
  friend class VornTreeProperty;
  VornValueRange(VornPropertyType type, std::uint32_t count, const std::byte* values)
      : type_(type), count_(count), values_(values) {}
  VornPropertyType type_;
  std::uint32_t count_;
  const std::byte* values_;  // as a file holds them
};

// A property as the read accessors give it: its type, name and values.
// Valid while the tree lives and the property's node may be used.
class VornTreeProperty {
 public:
  VornTreeProperty(const VornProperty& property);  // NOLINT(google-explicit-constructor)
  VornPropertyType type() const { return type_; }
  // The name, lower-cased when the property was added.
  std::string_view name() const { return name_; }
  VornValueRange values() const { return {type_, count_, values_}; }
  std::size_t value_count() const { return count_; }
  // The values as a file holds them: strings each with its 0x00.
  std::span<const std::byte> encoded() const { return {values_, bytes_}; }

 private:
  friend struct detail::VornViews;
  VornTreeProperty(std::string_view name, VornPropertyType type, std::uint32_t count, const std::byte* values,
                   std::size_t bytes)
      : name_(name), type_(type), count_(count), values_(values), bytes_(bytes) {}
  std::string_view name_;
  VornPropertyType type_;
  std::uint32_t count_;
  const std::byte* values_;
  std::size_t bytes_;
};

// Makes `operator->` of iterators that yield views by value work.
template <class T>
struct VornArrow {
  T value;
  const T* operator->() const { return &value; }
};

class VornPropertyRange;
class VornChildRange;

// A node as the read accessors give it, whether it still takes children
// and properties or has been laid out in its final form. Valid while the
// tree lives.
class VornTreeNode {
 public:
  VornTreeNode(const VornNode& node);  // NOLINT(google-explicit-constructor)
  VornNodeId identifier() const;
  std::uint64_t hash() const;
  VornPropertyRange properties() const;
  VornChildRange children() const;

 private:
  friend struct detail::VornViews;
  VornTreeNode() = default;
  const detail::VornTree* tree_ = nullptr;
  const VornNode* node_ = nullptr;  // a node still built, or else
  detail::VornRunCursor sealed_;    // where its sealed record lies
};

// A node's properties in order, as views. Valid while the tree lives.
class VornPropertyRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = VornTreeProperty;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    VornTreeProperty operator*() const;
    VornArrow<VornTreeProperty> operator->() const { return {**this}; }
    iterator& operator++();
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    // Positions are told apart by what is left.
    friend bool operator==(const iterator& a, const iterator& b) { return a.left_ == b.left_; }

   private:
    friend struct detail::VornViews;
    friend class VornPropertyRange;
    const detail::VornTree* tree_ = nullptr;
    const void* at_ = nullptr;           // a property record, or a shape's entry
    const std::byte* values_ = nullptr;  // in a sealed record: this property's
    std::size_t left_ = 0;
  };

  iterator begin() const { return first_; }
  iterator end() const { return iterator(); }
  std::size_t size() const { return first_.left_; }
  bool empty() const { return size() == 0; }

 private:
  friend struct detail::VornViews;
  iterator first_;
};

// A node's children in order, as views. Valid while the tree lives.
class VornChildRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = VornTreeNode;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    VornTreeNode operator*() const;
    VornArrow<VornTreeNode> operator->() const { return {**this}; }
    iterator& operator++();
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.left_ == b.left_; }

   private:
    friend struct detail::VornViews;
    friend class VornChildRange;
    const detail::VornTree* tree_ = nullptr;
    detail::VornRunCursor sealed_;        // the next sealed child
    const VornNode* building_ = nullptr;  // the last child, when it is still built
    std::size_t left_ = 0;
  };

  iterator begin() const { return first_; }
  iterator end() const { return iterator(); }
  std::size_t size() const { return first_.left_; }
  bool empty() const { return size() == 0; }

 private:
  friend struct detail::VornViews;
  iterator first_;
};

// A named array of values of one type. Created by VornNode::add_property and
// owned by the node's tree.
class VornProperty {
 public:
  VornPropertyType type() const;
  // The name, lower-cased when the property was added.
  std::string_view name() const;
  VornValueRange values() const { return VornTreeProperty(*this).values(); }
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
  friend class VornTreeProperty;
  friend struct detail::VornTree;
  friend struct detail::PropertyLayout;
  friend struct detail::PropertyStorage;
  friend struct detail::VornSealing;
  friend struct detail::VornViews;
  VornProperty() = default;

  // A property record lives in its tree's arena, its value right after it
  // (vorn_property_layout.hpp).
  std::uint32_t next_ = 0;   // circular: the last links to the first
  std::uint32_t shape_ = 0;  // type and name, and how the values are held
};

// One node. A root (from make_root or make_node) owns its whole tree and can
// be moved; every other node lives inside the tree and is reached by
// reference from its parent while it is built.
//
// A node is built until its parent gets its next child: then it is laid out
// in its final form, with its whole subtree, and is read through views
// (VornTreeNode) only. So a reference to a node, and to its properties, is
// used only until its parent gets its next child.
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
  // of 1, wrapping at 2^64) and returns it. The reference, and those to the
  // child's properties, stay valid until this node gets its next child;
  // adding properties and children to the child itself leaves them valid.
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
  VornPropertyRange properties() const { return VornTreeNode(*this).properties(); }
  VornChildRange children() const { return VornTreeNode(*this).children(); }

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
  friend struct detail::VornTree;
  friend struct detail::VornSealing;
  friend struct detail::VornViews;
  friend class VornTreeNode;
  // Marks a root in flags_.
  static constexpr std::uint32_t kRootMark = 1;
  VornNode(VornNodeId id, std::uint64_t hash) : id_(id) { set_word(hash); }
  bool is_root() const { return (flags_ & kRootMark) != 0; }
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
  void take_tree_of(VornNode& other);

  // A node record in its tree's arena while it is built; its children are
  // the sealed records of its runs (first_run_ to last_run_) and then, if
  // still built, last_child_. A root holds its tree's address where other
  // nodes hold their hash (its hash is in the tree).
  VornNodeId id_ = VornNodeId::root;
  std::uint32_t flags_ = 0;
  std::uint32_t word_[2] = {0, 0};
  std::uint32_t property_count_ = 0;
  std::uint32_t child_count_ = 0;
  std::uint32_t last_property_ = 0;  // circular list, entered at its last
  std::uint32_t last_child_ = 0;     // the child still built, or 0
  std::uint32_t first_run_ = 0;      // the sealed children's runs, or 0
  std::uint32_t last_run_ = 0;
  // The sealed children's records in a file, in two words: records are
  // 4-byte aligned.
  std::uint32_t sealed_bytes_[2] = {0, 0};
  std::uint64_t sealed_bytes() const {
    std::uint64_t b;
    std::memcpy(&b, sealed_bytes_, sizeof b);
    return b;
  }
  void set_sealed_bytes(std::uint64_t b) { std::memcpy(sealed_bytes_, &b, sizeof b); }
};

// Deep equality: identifiers, hashes, properties (type, name, values by
// bits) and children, in order.
bool operator==(VornTreeNode a, VornTreeNode b);

}  // namespace skald
