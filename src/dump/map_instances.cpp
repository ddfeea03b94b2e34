#include "map_instances.hpp"

#include <algorithm>
#include <expected>
#include <functional>

#include "vorn_instances.hpp"

namespace orvane::dump {

std::uint32_t ModelTable::intern(std::string_view path) {
  if ((size() + 1) * 2 > slots_.size()) grow();
  const std::size_t hash = std::hash<std::string_view>{}(path);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.model == kEmpty) {
      slot = {static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(size())};
      bytes_ += path;
      ends_.push_back(bytes_.size());
      return slot.model;
    }
    if (slot.hash == static_cast<std::uint32_t>(hash) && this->path(slot.model) == path) return slot.model;
  }
}

void ModelTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.model == kEmpty) continue;
    // The slot keeps only the hash's low 32 bits; the full hash places it.
    std::size_t i = std::hash<std::string_view>{}(path(slot.model))&mask;
    while (slots_[i].model != kEmpty) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::vector<MapInstance> vorn_instances(skald::VornRecords&& records, ModelTable& models,
                                        skald::VornVisitor* also) {
  std::vector<MapInstance> instances;
  for_each_vorn_instance(
      std::move(records),
      [&](const MprtEntry& entry) {
        instances.push_back({models.intern(entry.model_path), entry.position, entry.rotation, entry.scale});
      },
      also);
  return instances;
}

skald::IoResult<std::vector<MapInstance>> read_mprt_instances(skald::InputFile& file,
                                                              std::span<const std::byte> head,
                                                              ModelTable& models) {
  std::vector<MapInstance> instances;
  auto done = read_mprt_entries(file, head, [&](const MprtEntry& entry, const std::array<float, 3>&) {
    instances.push_back({models.intern(entry.model_path), entry.position, entry.rotation, entry.scale});
  });
  if (!done) return std::unexpected(done.error());
  return instances;
}

}  // namespace orvane::dump
