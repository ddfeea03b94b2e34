/*
 * Numbers model paths through a hash table and delivers each map entry as an instance as soon as
 * it is read. A path is kept as its length followed by its bytes, so a slot needs one pointer to
 * reach it, while paths_ finds it by number. Both readers intern the path inside their callback,
 * so new numbers follow the order of the entries.
 */
#include "map_instances.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

#include "vorn_instances.hpp"

namespace orvane::dump {

namespace {

constexpr std::size_t kSizeBytes = sizeof(std::size_t);

std::string_view kept_path(const char* text) {
  std::size_t size;
  // Copied out rather than read in place, because the length may be unaligned: where a size takes
  // 8 bytes, "rock" fills 12 and the next length starts at offset 12.
  std::memcpy(&size, text, kSizeBytes);
  return {text + kSizeBytes, size};
}

}  // namespace

std::uint32_t ModelTable::intern(std::string_view path) {
  // Keeps at least half the slots empty even if the path is new, so the probe loop below, which
  // has no other bound, ends.
  if ((size() + 1) * 2 > slots_.size()) grow();
  const std::size_t hash = std::hash<std::string_view>{}(path);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.model == kEmpty) {
      slot = {keep(path), static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(size())};
      // The view is of the kept copy, so it does not depend on the caller's text.
      paths_.push_back(kept_path(slot.text));
      return slot.model;
    }
    if (slot.hash == static_cast<std::uint32_t>(hash) && kept_path(slot.text) == path) return slot.model;
  }
}

const char* ModelTable::keep(std::string_view path) {
  // The length prefix counts towards the space needed, both here and in the choice of a block.
  const std::size_t size = kSizeBytes + path.size();
  char* at;
  if (size > kTextBlockSize / 4) {
    at = text_.emplace_back(std::make_unique_for_overwrite<char[]>(size)).get();
  } else {
    if (size > text_left_) {
      text_top_ = text_.emplace_back(std::make_unique_for_overwrite<char[]>(kTextBlockSize)).get();
      text_left_ = kTextBlockSize;
    }
    at = text_top_;
    text_top_ += size;
    text_left_ -= size;
  }
  const std::size_t path_size = path.size();
  std::memcpy(at, &path_size, kSizeBytes);
  std::ranges::copy(path, at + kSizeBytes);
  return at;
}

void ModelTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.model == kEmpty) continue;
    // The slot keeps only the hash's low 32 bits; the full hash places it.
    std::size_t i = std::hash<std::string_view>{}(kept_path(slot.text))&mask;
    while (slots_[i].model != kEmpty) i = (i + 1) & mask;
    // The text itself does not move, so the copied pointer and the views in paths_ stay valid.
    slots_[i] = slot;
  }
}

skald::IoResult<void> read_vorn_map_instances(skald::InputFile& file, std::span<const std::byte> head,
                                              ModelTable& models, const MapInstanceFunction& take,
                                              skald::VornVisitor* also) {
  return read_vorn_instances(
      file, head,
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
