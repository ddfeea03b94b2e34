#include "vorn_intern.hpp"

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

std::uint32_t VornIntern::add_shape(VornArena& arena, std::uint8_t kind, std::string_view name,
                                    std::uint32_t tag) {
  // A property holds its shape in 30 bits; the arena runs out long before.
  if (shapes_.size() >= (std::size_t{1} << 30)) fatal_stop("skald-vorn: more than 2^30 property names");
  const VornValueType& type = kVornValueTypes[kind];
  // Names are at most 65,535 bytes (add_property keeps them so).
  std::byte* stored = name.empty() ? nullptr : arena.allocate_data(name.size()).at;
  if (stored != nullptr) std::memcpy(stored, name.data(), name.size());
  // A tree has a handful of shapes: room for them at once, not by doubling.
  if (shapes_.empty()) shapes_.reserve(8);
  VornShape& shape = shapes_.emplace_back();
  shape.name_bytes = stored;
  shape.name_size = static_cast<std::uint16_t>(name.size());
  shape.code = static_cast<std::uint16_t>(type.code);
  shape.kind = kind;
  shape.width = type.width;
  const auto index = static_cast<std::uint32_t>(shapes_.size() - 1);
  shape_index_.insert(tag, index + 1);
  return index;
}

}  // namespace skald::detail
