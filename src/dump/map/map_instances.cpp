/*
 * Numbers model paths and turns the entries of a Vorn or MPRT file into instances that carry those
 * numbers. Both readers fill an InstanceBatch, which has the ModelTable number its paths together
 * and then passes the instances to the caller's function. Slots lead from a hash to a number and
 * paths_ from a number to its text, so the slots can be dropped and rebuilt from paths_ alone. A
 * reader must flush the last, partly filled batch itself once reading has succeeded.
 */
#include "map_instances.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

#include "vorn_instances.hpp"

namespace orvane::dump {

std::uint32_t ModelTable::intern(std::string_view path) {
  // Counts the path as new before knowing whether it is, so probing always has an empty slot to
  // stop at: with 64 slots and 32 paths, 66 > 64 makes the table grow. After release_lookups()
  // there are no slots, and this same test rebuilds them.
  if ((size() + 1) * 2 > slots_.size()) grow();
  return find_or_add(path, keyed_hash(path, key_));
}

void ModelTable::intern_all(std::span<const std::string_view> paths, std::span<std::uint32_t> models) {
  constexpr std::size_t kBatch = 32;
  std::array<std::size_t, kBatch> hashes;
  for (std::size_t first = 0; first < paths.size(); first += kBatch) {
    const std::size_t count = std::min(kBatch, paths.size() - first);
    // Room first, so that the slots looked at ahead are the ones probed.
    while ((size() + count) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    // Each pass touches what the pass before it asked for: slots, then paths_ entries, then the
    // text. These are only hints. A slot filled later in the same batch was merely not fetched
    // ahead, and find_or_add() still decides the number.
    for (std::size_t k = 0; k < count; ++k) {
      hashes[k] = keyed_hash(paths[first + k], key_);
      __builtin_prefetch(&slots_[hashes[k] & mask]);
    }
    for (std::size_t k = 0; k < count; ++k) {
      const Slot& slot = slots_[hashes[k] & mask];
      if (slot.model != kEmpty) __builtin_prefetch(&paths_[slot.model]);
    }
    for (std::size_t k = 0; k < count; ++k) {
      const Slot& slot = slots_[hashes[k] & mask];
      if (slot.model != kEmpty) __builtin_prefetch(paths_[slot.model].data());
    }
    for (std::size_t k = 0; k < count; ++k) models[first + k] = find_or_add(paths[first + k], hashes[k]);
  }
}

std::uint32_t ModelTable::find_or_add(std::string_view path, std::size_t hash) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    ++probes_;
    Slot& slot = slots_[i];
    if (slot.model == kEmpty) {
      // size() is read before the push_back, so the number is the index the path gets in paths_.
      slot = {static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(size())};
      paths_.push_back(keep(path));
      return slot.model;
    }
    if (slot.hash == static_cast<std::uint32_t>(hash) && paths_[slot.model] == path) return slot.model;
  }
}

std::string_view ModelTable::keep(std::string_view path) {
  char* at;
  // A long path leaves text_top_ alone, so the current block goes on being filled afterwards. A
  // shorter path that does not fit abandons the rest of the block, which is less than a quarter of
  // it.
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
  // Twice the size, or after release_lookups() room for one more path;
  // the old slots go first, and every path is placed again.
  const std::size_t size =
      std::max({std::size_t{64}, slots_.size() * 2, std::bit_ceil(2 * (paths_.size() + 1))});
  slots_.clear();
  slots_.shrink_to_fit();
  slots_.assign(size, Slot{});
  const std::size_t mask = slots_.size() - 1;
  // Numbers stay as they were; only places change. The paths are distinct, so an empty slot is all
  // that needs finding, without comparing text. With 300 paths and no slots, bit_ceil(602) gives
  // 1024 slots.
  for (std::uint32_t model = 0; model < paths_.size(); ++model) {
    const std::size_t hash = keyed_hash(paths_[model], key_);
    std::size_t i = hash & mask;
    while (slots_[i].model != kEmpty) i = (i + 1) & mask;
    slots_[i] = {static_cast<std::uint32_t>(hash), model};
  }
}

void ModelTable::release_lookups() {
  slots_.clear();
  slots_.shrink_to_fit();
  // Done growing: the room kept for more paths goes too, now that the
  // slots' is free to copy them into.
  paths_.shrink_to_fit();
}

namespace {

// Entries on their way to `take` as instances, numbered a batch at a time
// (ModelTable::intern_all).
class InstanceBatch {
 public:
  InstanceBatch(ModelTable& models, const MapInstanceFunction& take) : models_(models), take_(take) {}

  void add(const MprtEntry& entry) {
    instances_[count_] = {0, entry.position, entry.rotation, entry.scale};
    // The path is copied because the entry's text need not outlive the call. Ends are kept rather
    // than views, since text_ may move as it grows: "ab" and "cde" give ends 2 and 5, so the
    // second path is 3 bytes from 2.
    text_ += entry.model_path;
    ends_[count_] = text_.size();
    if (++count_ == kSize) flush();
  }

  // Hands on the entries added since the last flush.
  void flush() {
    std::array<std::string_view, kSize> paths;
    for (std::size_t k = 0; k < count_; ++k) {
      const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
      paths[k] = std::string_view(text_).substr(begin, ends_[k] - begin);
    }
    std::array<std::uint32_t, kSize> numbers;
    models_.intern_all(std::span(paths).first(count_), numbers);
    // Replaces the 0 that add() put in as a placeholder.
    for (std::size_t k = 0; k < count_; ++k) instances_[k].model = numbers[k];
    if (count_ != 0) take_(std::span(instances_).first(count_));
    count_ = 0;
    text_.clear();
  }

 private:
  static constexpr std::size_t kSize = 32;
  ModelTable& models_;
  const MapInstanceFunction& take_;
  std::array<MapInstance, kSize> instances_;
  std::string text_;  // the paths back to back, each ending where ends_ says
  std::array<std::size_t, kSize> ends_;
  std::size_t count_ = 0;
};

}  // namespace

skald::IoResult<void> read_vorn_map_instances(skald::InputFile& file, std::span<const std::byte> head,
                                              ModelTable& models, const MapInstanceFunction& take,
                                              skald::GrowingBytes& buffer, skald::VornVisitor* also) {
  InstanceBatch batch(models, take);
  auto done =
      read_vorn_instances(file, head, [&](const MprtEntry& entry) { batch.add(entry); }, buffer, also);
  // After a fault, the entries since the last full batch are dropped: if 70 were read, `take` has
  // seen 64.
  if (done) batch.flush();
  return done;
}

skald::IoResult<void> read_mprt_map_instances(skald::InputFile& file, std::span<const std::byte> head,
                                              ModelTable& models, const MapInstanceFunction& take) {
  InstanceBatch batch(models, take);
  auto done = read_mprt_entries(
      file, head, [&](const MprtEntry& entry, const std::array<float, 3>&) { batch.add(entry); });
  if (done) batch.flush();
  return done;
}

}  // namespace orvane::dump
