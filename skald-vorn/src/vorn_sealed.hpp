// Nodes in their final form. Once its parent gets its next child, a node is
// sealed with its whole subtree: each node becomes a record in its parent's
// runs that holds only what varies, and refers to its shape for what
// repeats.
//
// A sealed record, 4-byte aligned, its words little-endian:
//
//   [u32 node shape][u32 size of its record in a file][u64 hash]
//   [u32 child count][u32 first run of its children]   only for kMany
//   [values of each property in order]                 padded to 4 bytes
//
// A property of fixed width holds the shape's count of values; a string
// property holds [u32 byte count][the strings, each with its 0x00]. The
// children follow from the shape's form: kLeaf has none; kOne has one, the
// very next record of the same runs; kMany refers to runs of its own.
//
// Runs are blocks of the arena's data, [u32 next run][u32 bytes][records],
// linked in order; a parent's records go to the end of its last run when
// that run ends where the arena's data ends, so that the children of one
// node mostly lie side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "skald/little_endian.hpp"
#include "skald/vorn_node.hpp"
#include "vorn_arena.hpp"
#include "vorn_intern.hpp"

namespace skald::detail {

// memcpy for the short pieces of records (names, values, heads), inline:
// two overlapping copies of a fixed size where the library call would cost
// more than the copy.
[[gnu::always_inline]] inline void copy_bytes(std::byte* to, const std::byte* from, std::size_t n) {
  if (n > 32 || n < 4) {
    if (n != 0) std::memcpy(to, from, n);
  } else if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  }
}

// What repeats among sealed nodes: identifier, properties (shape and value
// count each) and the form of the children, with the parts of the records
// that a file holds of it prepared for the writer.
struct VornNodeShape {
  static constexpr std::uint8_t kLeaf = 0;
  static constexpr std::uint8_t kOne = 1;
  static constexpr std::uint8_t kMany = 2;
  struct Property {
    std::uint32_t shape;  // the property's VornShape
    std::uint32_t count;  // its values
    std::uint32_t head;   // where its prepared head lies in VornNodeShapes::heads
    std::uint32_t head_size;
    std::uint64_t fixed_bytes;  // its values in the record, 0 for strings
    bool is_string;             // then the record holds their byte count first
  };
  // The node's header as a file holds it, but for its size and hash (and,
  // for kMany, its child count).
  std::byte header[24];
  std::uint32_t first_property;  // in VornNodeShapes::properties
  std::uint32_t property_count;
  std::uint8_t form;
  bool has_strings;
  // Sealed record bytes before the values, and after them when no property
  // holds strings.
  std::uint32_t values_at;
  std::size_t fixed_record_bytes;
  // The node's own part of its file record (header, properties), less the
  // bytes of its strings.
  std::uint64_t own_file_bytes;
};

class VornNodeShapes {
 public:
  // The index of the shape of `id` with the properties of `key` (shape and
  // value count, pairwise) and children of `form`, made if new.
  std::uint32_t find(const VornIntern& intern, VornNodeId id, std::uint8_t form,
                     const std::vector<std::uint32_t>& key);

  // The index + 1 of the shape that find() gave last for `id` and `form`,
  // or 0: the likeliest shape of the next such node.
  std::uint32_t recent(VornNodeId id, std::uint8_t form) const { return recent_[recent_slot(id, form)]; }

  const VornNodeShape& at(std::uint32_t index) const { return shapes_[index]; }
  const VornNodeShape::Property* properties(const VornNodeShape& shape) const {
    return properties_.data() + shape.first_property;
  }
  const std::byte* head(const VornNodeShape::Property& p) const { return heads_.data() + p.head; }

 private:
  std::uint32_t add(const VornIntern& intern, VornNodeId id, std::uint8_t form,
                    const std::vector<std::uint32_t>& key, std::uint32_t tag);

  std::vector<VornNodeShape> shapes_;
  std::vector<VornNodeShape::Property> properties_;
  std::vector<std::byte> heads_;  // type, name size, count and name of each property
  // Each shape's key: identifier, form, then its properties' pairs.
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint32_t> key_at_;  // where each shape's key starts in keys_
  VornHashIndex index_;
  // The shape last found for an identifier and form (index + 1), tried first.
  static constexpr unsigned kRecentBits = 3;
  static std::size_t recent_slot(VornNodeId id, std::uint8_t form) {
    return (static_cast<std::uint32_t>(id) * 0x9E3779B1u + form) >> (32 - kRecentBits);
  }
  std::uint32_t recent_[1u << kRecentBits] = {};
};

struct VornSealing {
  static constexpr std::size_t kRunHead = 8;

  // Seals the child of `parent` that is still built, with its subtree, into
  // the parent's runs and gives back its objects. Requires: it has one.
  static void seal_last_child(VornTree& tree, VornNode& parent);

  // The size of the file record of `node`, a node still built, with its
  // whole subtree.
  static std::uint64_t record_size(const VornTree& tree, const VornNode& node);

  static std::uint32_t first_run_of(const VornNode& node) { return node.first_run_; }
  // The file records of the sealed children of `node`.
  static std::uint64_t sealed_bytes_of(const VornNode& node) { return node.sealed_bytes(); }
  // The own part (header and properties) of the file record of `node`, a
  // node still built.
  static std::uint64_t own_file_bytes(const VornTree& tree, const VornNode& node);
  // The bytes of the strings of the sealed record at `record`, of `shape`.
  static std::uint64_t string_bytes(const VornNodeShapes& shapes, const VornNodeShape& shape,
                                    const std::byte* record);

  // The first sealed child of `node` (a node still built), where its runs
  // begin.
  static VornRunCursor first_sealed(const VornRefs& refs, const VornNode& node) {
    return cursor_at(refs, node.first_run_);
  }
  static VornRunCursor cursor_at(const VornRefs& refs, std::uint32_t run) {
    if (run == 0) return {};
    const std::byte* at = refs.at(run);
    return {at + kRunHead, at + kRunHead + load_le<std::uint32_t>(at + 4), load_le<std::uint32_t>(at)};
  }

  // The record after `cursor`'s, whose sealed bytes are `bytes`.
  static VornRunCursor advance(const VornRefs& refs, VornRunCursor cursor, std::size_t bytes) {
    cursor.at += bytes;
    if (cursor.at == cursor.end && cursor.next_run != 0) return cursor_at(refs, cursor.next_run);
    return cursor;
  }

  // The bytes of the sealed record at `record`, of `shape`, padding
  // included.
  static std::size_t sealed_bytes(const VornNodeShapes& shapes, const VornNodeShape& shape,
                                  const std::byte* record) {
    return shape.has_strings ? bytes_with_strings(shapes, shape, record) : shape.fixed_record_bytes;
  }
  static std::size_t bytes_with_strings(const VornNodeShapes& shapes, const VornNodeShape& shape,
                                        const std::byte* record);

  // The next sibling of the record at `cursor`: past its record and, for a
  // kOne record, past its one child's.
  static VornRunCursor skip_subtree(const VornTree& tree, VornRunCursor cursor);
};

}  // namespace skald::detail
