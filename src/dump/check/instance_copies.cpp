#include "instance_copies.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "float_bits.hpp"
#include "keyed_hash.hpp"

namespace orvane::dump {
namespace {

// An instance's content by its bits.
struct Content {
  std::uint32_t model;
  std::array<std::uint32_t, 3> position;
  std::array<std::uint32_t, 4> rotation;
  std::array<std::uint32_t, 3> scale;
  bool operator==(const Content&) const = default;
};

Content content_of(const InstanceColumns& columns, std::size_t i) {
  return {columns.model(i), bits_of(columns.position(i)), bits_of(columns.rotation(i)),
          bits_of(columns.scale(i))};
}

// The bits of the content as they lie in memory: the struct has no padding,
// so equal contents give equal bytes.
std::uint64_t hash_of(const Content& content, const HashKey& key) {
  static_assert(sizeof(Content) == 11 * sizeof(std::uint32_t));
  return keyed_hash({reinterpret_cast<const char*>(&content), sizeof content}, key);
}

}  // namespace

bool are_copies(const InstanceColumns& columns, std::size_t a, std::size_t b) {
  return content_of(columns, a) == content_of(columns, b);
}

IndexGroups find_copies(const InstanceColumns& columns) {
  const std::size_t count = columns.size();
  const HashKey key = HashKey::random();
  constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  // At most four fifths full; a slot is chosen by the hash's high bits
  // scaled to the size, so any size will do.
  const std::size_t size = count + count / 4 + 16;
  const auto slot_of = [&](std::uint64_t hash) {
    return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * size) >> 64);
  };
  std::vector<std::uint32_t> slots(size, kEmpty);
  // Each copy with the first instance of its content.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> copies;
  for (std::size_t i = 0; i < count; ++i) {
    const Content content = content_of(columns, i);
    for (std::size_t s = slot_of(hash_of(content, key));; s = s + 1 == size ? 0 : s + 1) {
      if (slots[s] == kEmpty) {
        slots[s] = static_cast<std::uint32_t>(i);
        break;
      }
      // The model first: most slots probed hold another.
      if (columns.model(slots[s]) == content.model && content_of(columns, slots[s]) == content) {
        copies.emplace_back(slots[s], static_cast<std::uint32_t>(i));
        break;
      }
    }
  }
  slots = {};
  std::ranges::sort(copies);
  IndexGroups groups;
  for (std::size_t k = 0; k < copies.size(); ++k) {
    if (k == 0 || copies[k].first != copies[k - 1].first) {
      if (k != 0) groups.ends.push_back(static_cast<std::uint32_t>(groups.indices.size()));
      groups.indices.push_back(copies[k].first);
    }
    groups.indices.push_back(copies[k].second);
  }
  if (!copies.empty()) groups.ends.push_back(static_cast<std::uint32_t>(groups.indices.size()));
  return groups;
}

}  // namespace orvane::dump
