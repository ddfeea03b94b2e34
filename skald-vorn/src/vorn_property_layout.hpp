// Where a property's parts lie in its tree's arena. A property is one block:
//
//   [VornProperty][u64 value bytes, strings only][area]
//
// The area holds the data, the name's bytes followed by the values encoded
// as the file holds them, for as long as it fits where it started. It
// starts with room for the name and one value (nearly every property gets
// one; strings have no fixed width) and grows in place in steps of the
// arena's alignment, so its size follows from the bytes in use. Once the
// data had to move, the property carries kMoved and the area's first 8 bytes
// point to the moved data, which is preceded by a u64 capacity; with
// kMovedLarge as well, the moved block is one of the tree's large blocks
// rather than part of a page.
//
// Fixed-width values take width(kind) bytes each; string values are
// their bytes and a 0x00 byte, and their total is the word after the header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "skald/vorn_node.hpp"
#include "vorn_tree.hpp"

namespace skald::detail {

struct PropertyLayout {
  // The VornValue index of string values.
  static constexpr std::uint8_t kStringKind = kVornStringIndex;
  static constexpr std::size_t width(std::uint8_t kind) { return kVornValueTypes[kind].width; }
  // Bits of VornProperty::flags_.
  static constexpr std::uint8_t kMoved = 1;
  static constexpr std::uint8_t kMovedLarge = 2;

  // The bytes before the area of a property of `kind`.
  static constexpr std::size_t header_size(std::uint8_t kind) {
    return sizeof(VornProperty) + (kind == kStringKind ? sizeof(std::uint64_t) : 0);
  }

  // The size of the area of a property of `kind` whose name takes
  // `name_size` bytes, when `used` bytes of it are in use.
  static constexpr std::size_t area_size(std::uint8_t kind, std::size_t name_size, std::size_t used) {
    return std::max<std::size_t>(8, VornTree::round_up(std::max(used, name_size + width(kind))));
  }

  static std::byte* base(const VornProperty& p) {
    return const_cast<std::byte*>(reinterpret_cast<const std::byte*>(&p));
  }
  static std::byte* area(const VornProperty& p) { return base(p) + header_size(p.kind_); }

  // Where the name and the values begin.
  static std::byte* data_start(const VornProperty& p) {
    std::byte* start = area(p);
    // cppcheck-suppress pointerSize
    if (p.flags_ & kMoved) std::memcpy(&start, start, sizeof(std::byte*));
    return start;
  }

  // The byte count of the encoded values of `p`.
  static std::uint64_t value_bytes(const VornProperty& p) {
    std::uint64_t n = std::uint64_t{p.value_count_} * width(p.kind_);
    if (p.kind_ == kStringKind) std::memcpy(&n, base(p) + sizeof(VornProperty), sizeof n);
    return n;
  }
  static void set_value_bytes(VornProperty& p, std::uint64_t n) {
    std::memcpy(base(p) + sizeof(VornProperty), &n, sizeof n);
  }

  // The name's bytes followed by the encoded values: what the file holds
  // after the property's 8-byte header.
  static std::span<const std::byte> data(const VornProperty& p) {
    return {data_start(p), p.name_size_ + static_cast<std::size_t>(value_bytes(p))};
  }
  static std::size_t name_size(const VornProperty& p) { return p.name_size_; }
  static std::uint16_t type_code(const VornProperty& p) {
    return static_cast<std::uint16_t>(kVornValueTypes[p.kind_].code);
  }
  static std::uint32_t value_count(const VornProperty& p) { return p.value_count_; }
  // The size of the record of `p` in a file: header, name, values.
  static std::uint64_t record_size(const VornProperty& p) { return 8 + p.name_size_ + value_bytes(p); }
};

}  // namespace skald::detail
