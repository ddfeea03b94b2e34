// Where a property's parts lie in its tree's arena. A property is one
// record:
//
//   [VornProperty: next, shape and form][area]
//
// The shape (vorn_intern.hpp) gives the type and the name, held once per
// tree. Values are held as a file holds them (strings with their 0x00), in
// one of three forms:
//   kEmpty  no values; the area has room for one fixed-width value, or for
//           a string's size word
//   kOne    one value in the area: a fixed-width value, or a string as
//           [u32 size][bytes][0x00]
//   kMoved  the area's first 4 bytes refer to a block of the arena's data:
//           [u32 capacity in bytes][u32 count][u32 bytes used][values]
// A property takes nearly always one value, so that its record is what the
// file holds of it less the name and the count: the name is in the shape,
// the count in the form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "skald/vorn_node.hpp"
#include "vorn_tree.hpp"

namespace skald::detail {

struct PropertyLayout {
  static constexpr std::uint32_t kShapeMask = (1u << 30) - 1;
  static constexpr std::uint32_t kEmpty = 0;
  static constexpr std::uint32_t kOne = 1u << 30;
  static constexpr std::uint32_t kMoved = 2u << 30;
  static constexpr std::uint32_t kFormMask = 3u << 30;
  static constexpr std::size_t kHeaderSize = sizeof(VornProperty);
  static_assert(kHeaderSize == 8);
  // The words before the values of a moved block.
  static constexpr std::size_t kBlockHead = 12;

  // The area a new property of `kind` starts with.
  static constexpr std::size_t first_area(std::uint8_t kind) {
    return std::max<std::size_t>(4, VornArena::round_up(kVornValueTypes[kind].width));
  }

  static std::uint32_t shape_index(const VornProperty& p) { return p.shape_ & kShapeMask; }
  static std::uint32_t form(const VornProperty& p) { return p.shape_ & kFormMask; }
  static void set_form(VornProperty& p, std::uint32_t form) { p.shape_ = (p.shape_ & kShapeMask) | form; }
  static std::byte* area(const VornProperty& p) {
    return const_cast<std::byte*>(reinterpret_cast<const std::byte*>(&p)) + kHeaderSize;
  }
  static std::uint32_t word(const std::byte* at) {
    std::uint32_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  }
  static void set_word(std::byte* at, std::uint32_t w) { std::memcpy(at, &w, sizeof w); }

  // The values of a property as a file holds them: where, how many, and
  // their byte count.
  struct Held {
    const std::byte* values;
    std::uint32_t count;
    std::size_t bytes;
  };
  static Held held(const VornProperty& p, const VornShape& shape, const VornRefs& refs) {
    switch (form(p)) {
      case kOne:
        if (shape.width != 0) return {area(p), 1, shape.width};
        return {area(p) + 4, 1, std::size_t{word(area(p))} + 1};
      case kMoved: {
        const std::byte* block = refs.at(word(area(p)));
        return {block + kBlockHead, word(block + 4), word(block + 8)};
      }
      default:
        return {nullptr, 0, 0};
    }
  }
};

}  // namespace skald::detail
