// Properties: their records, how their values grow, and reading them back.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "skald/vorn_node.hpp"
#include "vorn_property_layout.hpp"
#include "vorn_tree.hpp"

namespace skald {
namespace detail {

struct PropertyStorage {
  using L = PropertyLayout;

  static const VornShape& shape(const VornProperty& p, const VornTree& tree) {
    return tree.intern.shape_at(L::shape_index(p));
  }

  // True when `p` can take `n` more values of `kind` taking `bytes` bytes;
  // otherwise marks the tree unwritable and returns false.
  static bool can_take(VornProperty& p, VornTree& tree, std::uint8_t kind, std::size_t n, std::size_t bytes) {
    const VornShape& s = shape(p, tree);
    if (kind != s.kind) [[unlikely]] {
      tree.mark_unwritable("a value of kind " + std::string(kVornValueTypes[kind].name) + " in property \"" +
                           std::string(p.name()) + "\" of type " + std::string(kVornValueTypes[s.kind].name));
      return false;
    }
    const L::Held held = L::held(p, s, tree.arena);
    if (n > std::numeric_limits<std::uint32_t>::max() - held.count) [[unlikely]] {
      tree.mark_unwritable("property \"" + std::string(p.name()) + "\" holds more than 4,294,967,295 values");
      return false;
    }
    // A block counts its bytes in 32 bits; a record cannot hold more anyway.
    if (bytes > std::numeric_limits<std::uint32_t>::max() - L::kBlockHead - held.bytes) [[unlikely]] {
      tree.mark_unwritable("property \"" + std::string(p.name()) + "\" holds 4 GiB of values or more");
      return false;
    }
    return true;
  }

  // Appends the `n` values encoded in `bytes`. Requires: can_take.
  static void put(VornProperty& p, VornTree& tree, const VornShape& s, std::uint32_t n,
                  std::span<const std::byte> bytes) {
    if (n == 0) return;
    if (L::form(p) == L::kEmpty && n == 1) {
      if (s.width != 0) {
        // The record was made with room for this value.
        std::memcpy(L::area(p), bytes.data(), bytes.size());
        L::set_form(p, L::kOne);
        return;
      }
      if (std::byte* at = one_string_room(p, tree, bytes.size() - 1)) {
        std::memcpy(at, bytes.data(), bytes.size());
        return;
      }
    }
    std::memcpy(block_room(p, tree, s, n, bytes.size()), bytes.data(), bytes.size());
  }

  // Where the one string of `size` bytes and its 0x00 go in the record of
  // `p`, which holds no value yet, when the record can grow in place, as the
  // newest object of the arena can; null otherwise.
  static std::byte* one_string_room(VornProperty& p, VornTree& tree, std::size_t size) {
    std::byte* area = L::area(p);  // room for the size word
    if (!tree.arena.try_extend_object(area + 4, size + 1)) return nullptr;
    L::set_word(area, static_cast<std::uint32_t>(size));
    L::set_form(p, L::kOne);
    return area + 4;
  }

  // Where `bytes` more bytes of `n` more values go at the end of the moved
  // block of `p`, counted as held.
  static std::byte* block_room(VornProperty& p, VornTree& tree, const VornShape& s, std::uint32_t n,
                               std::size_t bytes) {
    std::byte* block = reserve(p, tree, s, bytes);
    const std::uint32_t used = L::word(block + 8);
    L::set_word(block + 4, L::word(block + 4) + n);
    L::set_word(block + 8, used + static_cast<std::uint32_t>(bytes));
    return block + L::kBlockHead + used;
  }

  // The moved block of `p`, with room for `extra` more bytes; moves the
  // values there first when they are still in the record.
  static std::byte* reserve(VornProperty& p, VornTree& tree, const VornShape& s, std::size_t extra) {
    const L::Held held = L::held(p, s, tree.arena);
    if (L::form(p) == L::kMoved) {
      std::byte* block = tree.arena.at(L::word(L::area(p)));
      const std::size_t capacity = L::word(block);
      const std::size_t need = held.bytes + extra;
      if (need <= capacity) return block;
      if (tree.arena.try_extend_data(block + L::kBlockHead + capacity, need - capacity)) {
        L::set_word(block, static_cast<std::uint32_t>(VornArena::round_up(need)));
        return block;
      }
    }
    return move_values(p, tree, held, extra);
  }

  // Moves the values to a new block with room for `extra` more bytes:
  // capacities double so that appends stay amortised constant.
  [[gnu::noinline]] static std::byte* move_values(VornProperty& p, VornTree& tree, const L::Held& held,
                                                  std::size_t extra) {
    const std::size_t capacity = std::min<std::size_t>(
        VornArena::round_up(std::max({held.bytes + extra, 2 * held.bytes, std::size_t{32}})),
        std::numeric_limits<std::uint32_t>::max() - L::kBlockHead);
    const VornArena::Placed placed = tree.arena.allocate_data(L::kBlockHead + capacity);
    L::set_word(placed.at, static_cast<std::uint32_t>(capacity));
    L::set_word(placed.at + 4, held.count);
    L::set_word(placed.at + 8, static_cast<std::uint32_t>(held.bytes));
    if (held.bytes != 0) std::memcpy(placed.at + L::kBlockHead, held.values, held.bytes);
    if (L::form(p) == L::kMoved) tree.arena.release_data(L::word(L::area(p)));
    L::set_word(L::area(p), placed.ref);
    L::set_form(p, L::kMoved);
    return placed.at;
  }

  static void append_string(VornProperty& p, VornTree& tree, std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (!can_take(p, tree, kVornStringIndex, 1, std::min(nul, text.size()) + 1)) return;
    if (nul != std::string_view::npos) [[unlikely]] {
      tree.mark_unwritable("a string value holding a 0x00 byte in property \"" + std::string(p.name()) +
                           "\"");
      text = text.substr(0, nul);
    }
    // The text and its 0x00 straight into place.
    if (L::form(p) == L::kEmpty) {
      if (std::byte* at = one_string_room(p, tree, text.size())) {
        vorn_encode(text, at);
        return;
      }
    }
    vorn_encode(text, block_room(p, tree, shape(p, tree), 1, text.size() + 1));
  }

  static void append_fixed(VornProperty& p, VornTree& tree, const VornValue& value) {
    const auto kind = static_cast<std::uint8_t>(value.index());
    const std::size_t width = kVornValueTypes[kind].width;
    if (L::form(p) == L::kEmpty && kind == shape(p, tree).kind) [[likely]] {
      // The common path: the one value into the room the record was made with.
      vorn_encode_value(value, L::area(p));
      L::set_form(p, L::kOne);
      return;
    }
    if (!can_take(p, tree, kind, 1, width)) return;
    std::byte encoded[16];
    vorn_encode_value(value, encoded);
    put(p, tree, shape(p, tree), 1, {encoded, width});
  }
};

}  // namespace detail

using detail::PropertyLayout;
using detail::PropertyStorage;
using detail::VornTree;

VornPropertyType VornProperty::type() const {
  return kVornValueTypes[PropertyStorage::shape(*this, VornTree::of(this)).kind].code;
}

std::string_view VornProperty::name() const {
  const detail::VornShape& shape = PropertyStorage::shape(*this, VornTree::of(this));
  return {reinterpret_cast<const char*>(shape.name_bytes), shape.name_size};
}

std::size_t VornProperty::value_count() const {
  const VornTree& tree = VornTree::of(this);
  return PropertyLayout::held(*this, PropertyStorage::shape(*this, tree), tree.arena).count;
}

// By value as the contract has it; only the string path reads it, by reference.
void VornProperty::append(VornValue value) {  // NOLINT(performance-unnecessary-value-param)
  VornTree& tree = VornTree::of(this);
  if (const auto* text = std::get_if<kVornStringIndex>(&value)) {
    PropertyStorage::append_string(*this, tree, *text);
    return;
  }
  PropertyStorage::append_fixed(*this, tree, value);
}

void VornProperty::append_string(std::string_view text) {
  PropertyStorage::append_string(*this, VornTree::of(this), text);
}

// Calls itself at most once: the bytes it passes end with a 0x00.
void VornProperty::append_encoded(std::span<const std::byte> encoded) {  // NOLINT(misc-no-recursion)
  VornTree& tree = VornTree::of(this);
  const detail::VornShape& shape = PropertyStorage::shape(*this, tree);
  std::size_t count = 0;
  if (shape.width != 0) {
    count = encoded.size() / shape.width;
    encoded = encoded.first(count * shape.width);
  } else {
    count = static_cast<std::size_t>(std::count(encoded.begin(), encoded.end(), std::byte{0}));
    // Bytes after the last 0x00 are one more string, as append() of them.
    if (!encoded.empty() && encoded.back() != std::byte{0}) {
      const std::size_t whole =
          encoded.size() - static_cast<std::size_t>(
                               std::find(encoded.rbegin(), encoded.rend(), std::byte{0}) - encoded.rbegin());
      const std::span<const std::byte> tail = encoded.subspan(whole);
      append_encoded(encoded.first(whole));
      append_string(std::string_view(reinterpret_cast<const char*>(tail.data()), tail.size()));
      return;
    }
  }
  if (count == 0 || !PropertyStorage::can_take(*this, tree, shape.kind, count, encoded.size())) return;
  PropertyStorage::put(*this, tree, shape, static_cast<std::uint32_t>(count), encoded);
}

}  // namespace skald
