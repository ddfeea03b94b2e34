#include "vorn_intern.hpp"

#include <limits>

#include "skald/fatal_stop.hpp"
#include "skald/vorn_value.hpp"

namespace skald::detail {

void VornHashIndex::insert(std::uint32_t tag, std::uint32_t value) {
  // At most half full, so that probes stay short.
  if (2 * (count_ + 1) > slots_.size()) grow();
  std::size_t i = tag & mask_;
  while (slots_[i] != 0) i = (i + 1) & mask_;
  slots_[i] = std::uint64_t{tag} << 32 | value;
  ++count_;
}

void VornHashIndex::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : 2 * old.size(), 0);
  mask_ = slots_.size() - 1;
  for (const std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t i = static_cast<std::uint32_t>(slot >> 32) & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = slot;
  }
}

std::uint32_t VornIntern::add_text(VornArena& arena, std::string_view text, std::uint32_t tag) {
  // Callers keep texts to 4 GiB - 1 bytes (names to 64 KiB, strings to what
  // a record can hold); the size word cannot say more.
  if (text.size() > std::numeric_limits<std::uint32_t>::max() - 8) fatal_stop("skald-vorn: a string of 4 GiB");
  const auto size = static_cast<std::uint32_t>(text.size());
  const VornArena::Placed placed = arena.allocate_data(sizeof size + text.size() + 1);
  std::memcpy(placed.at, &size, sizeof size);
  if (size != 0) std::memcpy(placed.at + sizeof size, text.data(), size);
  placed.at[sizeof size + size] = std::byte{0};
  texts_.insert(tag, placed.ref);
  ++text_count_;
  return placed.ref;
}

std::uint32_t VornIntern::add_shape(VornArena& arena, std::uint8_t kind, std::string_view name,
                                    std::uint32_t tag) {
  // A property holds its shape in 30 bits; the arena runs out long before.
  if (shapes_.size() >= (std::size_t{1} << 30)) fatal_stop("skald-vorn: more than 2^30 property names");
  const VornValueType& type = kVornValueTypes[kind];
  // The name's text is interned with the strings: a name that is also a
  // value is held once.
  const std::uint32_t name_ref = text(arena, name);
  shapes_.push_back({VornText::bytes(arena, name_ref), name_ref, static_cast<std::uint16_t>(name.size()),
                     static_cast<std::uint16_t>(type.code), kind, type.width});
  const auto index = static_cast<std::uint32_t>(shapes_.size() - 1);
  shape_index_.insert(tag, index + 1);
  return index;
}

}  // namespace skald::detail
