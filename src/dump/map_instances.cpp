#include "map_instances.hpp"

#include <algorithm>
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
      paths_.push_back(keep(path));
      return slot.model;
    }
    if (slot.hash == static_cast<std::uint32_t>(hash) && this->path(slot.model) == path) return slot.model;
  }
}

std::string_view ModelTable::keep(std::string_view path) {
  char* at;
  if (path.size() > kTextBlockSize / 4) {
    at = text_.emplace_back(std::make_unique_for_overwrite<char[]>(path.size())).get();
  } else {
    if (path.size() > text_left_) {
      text_top_ = text_.emplace_back(std::make_unique_for_overwrite<char[]>(kTextBlockSize)).get();
      text_left_ = kTextBlockSize;
    }
    at = text_top_;
    text_top_ += path.size();
    text_left_ -= path.size();
  }
  std::ranges::copy(path, at);
  return {at, path.size()};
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

void for_each_map_instance(skald::VornRecords&& records, ModelTable& models, const MapInstanceFunction& take,
                           skald::VornVisitor* also) {
  for_each_vorn_instance(
      std::move(records),
      [&](const MprtEntry& entry) {
        take({models.intern(entry.model_path), entry.position, entry.rotation, entry.scale});
      },
      also);
}

skald::IoResult<void> read_mprt_map_instances(skald::InputFile& file, std::span<const std::byte> head,
                                              ModelTable& models, const MapInstanceFunction& take) {
  return read_mprt_entries(file, head, [&](const MprtEntry& entry, const std::array<float, 3>&) {
    take({models.intern(entry.model_path), entry.position, entry.rotation, entry.scale});
  });
}

}  // namespace orvane::dump
