// The property names of one tree, each held once with its type.
//
// A property refers to its shape (its type and its name) by index: a tree
// of a million instances has a handful of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "skald/little_endian.hpp"
#include "vorn_arena.hpp"

namespace skald::detail {

// A 64-bit hash of `n` bytes. Inline: for a constant name it folds away.
[[gnu::always_inline]] inline std::uint64_t vorn_hash_bytes(const std::byte* p, std::size_t n) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15;
  std::uint64_t h = n * kMul;
  while (n > 8) {
    h = (h ^ load_le<std::uint64_t>(p)) * kMul;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  std::uint64_t w = 0;
  if (n >= 4) {
    w = load_le<std::uint32_t>(p) | std::uint64_t{load_le<std::uint32_t>(p + n - 4)} << 32;
  } else if (n > 0) {
    w = std::to_integer<std::uint64_t>(p[0]) | std::to_integer<std::uint64_t>(p[n / 2]) << 8 |
        std::to_integer<std::uint64_t>(p[n - 1]) << 16;
  }
  h = (h ^ w) * kMul;
  return h ^ (h >> 32);
}

// A property's type and name.
struct VornShape {
  const std::byte* name_bytes;  // in the arena's data, which never moves
  std::uint16_t name_size;
  std::uint16_t code;  // VornPropertyType
  std::uint8_t kind;   // VornValue index
  std::uint8_t width;  // bytes per value in a file; 0 for strings
};

// A hash table of 32-bit values by their 32-bit hash tags, open addressing
// with linear probes. Values are never 0.
class VornHashIndex {
 public:
  // The value with tag `tag` for which `same(value)` holds, or 0.
  template <class Same>
  [[gnu::always_inline]] std::uint32_t find(std::uint32_t tag, Same same) const {
    if (slots_.empty()) return 0;
    for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) return 0;
      if (static_cast<std::uint32_t>(slot >> 32) == tag && same(static_cast<std::uint32_t>(slot)))
        return static_cast<std::uint32_t>(slot);
    }
  }

  // Adds `value` under `tag`. Requires: value != 0, not present.
  void insert(std::uint32_t tag, std::uint32_t value);

 private:
  void grow();

  std::vector<std::uint64_t> slots_;  // tag << 32 | value; 0 is empty
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

class VornIntern {
 public:
  // The shape of a property of `kind` named `name`, stored once: its index.
  [[gnu::always_inline]] std::uint32_t shape(VornArena& arena, std::uint8_t kind, std::string_view name) {
    // Short names are looked up by their bytes first: for a constant name
    // the key and its place fold away.
    if (name.size() <= kShortName) {
      const std::uint64_t key = short_key(kind, name);
      ShortShape& cached = short_shapes_[(key * 0x9E3779B97F4A7C15) >> (64 - kShortShapeBits)];
      if (cached.key == key) return cached.shape;
      cached = {key, shape_by_hash(arena, kind, name)};
      return cached.shape;
    }
    return shape_by_hash(arena, kind, name);
  }

  const VornShape& shape_at(std::uint32_t index) const { return shapes_[index]; }
  // The shapes by index, for the passes over every property.
  const VornShape* shapes() const { return shapes_.data(); }

 private:
  static constexpr std::size_t kShortName = 7;
  static constexpr unsigned kShortShapeBits = 5;

  // The bytes of a name of at most kShortName bytes, its size and `kind` in
  // one word that differs for every such pair, and is never 0.
  [[gnu::always_inline]] static std::uint64_t short_key(std::uint8_t kind, std::string_view name) {
    const auto* p = reinterpret_cast<const std::byte*>(name.data());
    const std::size_t n = name.size();
    std::uint64_t w = 0;
    if (n >= 4) {
      // Two loads that overlap in the middle put the same bytes in the same places.
      w = load_le<std::uint32_t>(p) | std::uint64_t{load_le<std::uint32_t>(p + n - 4)} << (8 * (n - 4));
    } else if (n > 0) {
      w = std::to_integer<std::uint64_t>(p[0]) | std::to_integer<std::uint64_t>(p[n / 2]) << (8 * (n / 2)) |
          std::to_integer<std::uint64_t>(p[n - 1]) << (8 * (n - 1));
    }
    return w | std::uint64_t{n} << 56 | std::uint64_t{kind} << 59 | std::uint64_t{1} << 63;
  }

  [[gnu::always_inline]] std::uint32_t shape_by_hash(VornArena& arena, std::uint8_t kind,
                                                     std::string_view name) {
    const auto tag = static_cast<std::uint32_t>(
        (vorn_hash_bytes(reinterpret_cast<const std::byte*>(name.data()), name.size()) ^ kind) >> 32);
    const std::uint32_t found = shape_index_.find(tag, [&](std::uint32_t at) {
      const VornShape& s = shapes_[at - 1];
      return s.kind == kind && s.name_size == name.size() &&
             (name.empty() || std::memcmp(s.name_bytes, name.data(), name.size()) == 0);
    });
    return found != 0 ? found - 1 : add_shape(arena, kind, name, tag);
  }

  [[gnu::noinline]] std::uint32_t add_shape(VornArena& arena, std::uint8_t kind, std::string_view name,
                                            std::uint32_t tag);

  struct ShortShape {
    std::uint64_t key = 0;
    std::uint32_t shape = 0;
  };
  ShortShape short_shapes_[std::size_t{1} << kShortShapeBits];
  VornHashIndex shape_index_;  // shape index + 1
  std::vector<VornShape> shapes_;
};

}  // namespace skald::detail
