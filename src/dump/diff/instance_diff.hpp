// What changed between two versions of a map: the instances of OLD and NEW
// matched by content, since instances carry no identity and an edit may
// reorder them.
//
// Matching, in four steps, each on what the steps before left:
//   1. identical instances (model, position, rotation and scale, all by
//      bits) pair as multisets: the k-th copy in OLD with the k-th in NEW;
//   2. within each model, instances at the same position (by bits) pair in
//      index order; then the instances left at a place of OLD pair with
//      those left at a place of NEW, in index order, when each place is the
//      other's nearest among all the places of that model in the other
//      version, paired or not (Euclidean distance in double precision, ties
//      by the lower position bits), and they lie no farther apart than the
//      move limit. So a removal and an addition with instances of that model
//      between them stay a removal and an addition, while a model's only
//      instance moved across the map is still its own nearest. Places are
//      searched in k-d trees of each side's distinct positions, about
//      2 log n steps per place however many instances share one. A position
//      with a NaN or an infinity has no distance and pairs only by bits;
//   3. instances of different models at the same position (by bits) pair
//      in index order: replaced;
//   4. what is left was removed (OLD) or added (NEW).
// A pair whose every change lies within the tolerance counts as unchanged.
// The result depends only on the two lists, never on the order of work.
//
// NEW is taken a few instances at a time, and of it only what step 1 leaves
// is kept: a diff of two versions of a map holds OLD's list and little more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "change_size.hpp"
#include "map_instances.hpp"

namespace orvane::dump {

// How a paired instance changed; a change may be several at once.
enum ChangeKind : std::uint8_t {
  kMoved = 1,     // position
  kRotated = 2,   // rotation
  kRescaled = 4,  // scale
  kReplaced = 8,  // another model at the same position
  kAdded = 16,    // only in NEW
  kRemoved = 32,  // only in OLD
};

// The names of `kinds` ("replaced", "moved", "rotated", "rescaled", "added",
// "removed"), in that order.
std::vector<std::string_view> change_kind_names(std::uint8_t kinds);

inline constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
inline constexpr std::uint32_t kNoSize = static_cast<std::uint32_t>(-1);

struct InstanceChange {
  std::uint8_t kinds;            // ChangeKind bits
  std::uint32_t size = kNoSize;  // in InstanceDiff::sizes, when moved, rotated or rescaled
  std::size_t old_index;         // kNoIndex when added
  std::size_t new_index;         // kNoIndex when removed
};

struct DiffOptions {
  // Changes this small count as none: a position within this many file
  // units, a turn within this many degrees, a scale within a factor of
  // 1 ± this on every axis. 0: only equal bits are unchanged.
  double tolerance = 0;
  // The farthest apart a removed and an added instance may lie to pair as
  // a move; infinity: no limit.
  double move_limit = std::numeric_limits<double>::infinity();
};

struct InstanceDiff {
  std::size_t unchanged = 0;         // pairs of identical instances, and within the tolerance
  std::size_t within_tolerance = 0;  // of those, the pairs that differ by bits
  // Every instance that is not unchanged: the pairs and removed instances by
  // OLD index, then the added ones by NEW index (or as sort_by_size leaves
  // them).
  std::vector<InstanceChange> changes;
  std::vector<ChangeSize> sizes;  // of the changes that name one
  // The instances of NEW that are not identical to one of OLD, ascending by
  // index, and their indices: every one that a change names.
  std::vector<MapInstance> new_kept;
  std::vector<std::size_t> new_kept_index;
  // The nodes that the nearest searches looked at: their work, which tests
  // bound.
  std::uint64_t steps = 0;

  // The instance of NEW at `new_index`. Requires: a change names it.
  const MapInstance& new_instance(std::size_t new_index) const;
  // The size of `change`, null when it has none (replaced alone, added,
  // removed).
  const ChangeSize* size(const InstanceChange& change) const {
    return change.size == kNoSize ? nullptr : &sizes[change.size];
  }
};

// Orders `diff`'s changes by kind, then largest first: each change goes with
// the first of its kinds in the order moved (by distance), rotated (by
// angle), rescaled (by the factor farthest from 1), replaced, added,
// removed; ties, and the kinds without a size, in the order they had.
void sort_by_size(InstanceDiff& diff);

// Most instances a side may have: indices are held in 32 bits.
inline constexpr std::size_t kMaxDiffInstances = 0xFFFFFFFD;

// Matches the instances of NEW, given in order a few at a time, against
// OLD's.
class InstanceDiffer {
 public:
  // Indexes `old_instances` for step 1. Requires: they outlive the differ,
  // number at most kMaxDiffInstances, and are read with the ModelTable that
  // NEW's are.
  explicit InstanceDiffer(std::span<const MapInstance> old_instances, DiffOptions options = {});

  // Takes the next instances of NEW, in order: pairs each with an identical
  // unpaired instance of OLD, if any, or keeps it for the steps after. The
  // lookups of one call overlap, so that many at once go faster. Requires:
  // at most kMaxDiffInstances are added in all.
  void add(std::span<const MapInstance> instances);

  // Matches what step 1 left, as above.
  InstanceDiff finish() &&;

 private:
  // Takes one instance of NEW, whose key's first slot is `first_slot`.
  void add_one(const MapInstance& instance, std::size_t first_slot);

  std::span<const MapInstance> olds_;
  DiffOptions options_;
  // Of the hashes, drawn per differ, so that no file can be made whose
  // instances all fall on one slot.
  std::uint64_t seed_;
  // Step 1's index of OLD, an open-addressed table probed linearly: a slot
  // holds kFree, kUsedUp (every copy paired), or the lowest unpaired index
  // of one instance, and next_ the next copy of it (kFree after the last).
  std::vector<std::uint32_t> heads_;
  std::vector<std::uint32_t> next_;
  // For each instance of OLD: kFree, kIdentical, or (after step 1) the place
  // in diff_.new_kept of its partner.
  std::vector<std::uint32_t> partner_;
  InstanceDiff diff_;  // what is kept of NEW so far
  std::size_t new_count_ = 0;
};

// Matches `old_instances` against `new_instances` as above, with an
// InstanceDiffer.
InstanceDiff diff_instances(std::span<const MapInstance> old_instances,
                            std::span<const MapInstance> new_instances, DiffOptions options = {});

// Counts of changed instances; an instance that moved and turned counts as
// moved and as rotated.
struct ChangeCounts {
  std::size_t unchanged = 0;
  std::size_t moved = 0;
  std::size_t rotated = 0;
  std::size_t rescaled = 0;
  std::size_t replaced = 0;
  std::size_t added = 0;
  std::size_t removed = 0;
  std::size_t changed = 0;  // instances with any change

  // Counts one changed instance.
  void count(std::uint8_t kinds);

  // The counts by name, as the forms show them: unchanged, moved, rotated,
  // rescaled, replaced, added, removed (not `changed`).
  std::array<std::pair<std::string_view, std::size_t>, 7> named() const {
    return {{{"unchanged", unchanged},
             {"moved", moved},
             {"rotated", rotated},
             {"rescaled", rescaled},
             {"replaced", replaced},
             {"added", added},
             {"removed", removed}}};
  }
};

struct ModelChangeCounts {
  std::uint32_t model;
  ChangeCounts counts;
};

struct DiffSummary {
  ChangeCounts total;
  // Every model with a change, the most changed first, ties by path (byte
  // order). A replacement counts for both its models.
  std::vector<ModelChangeCounts> models;
};

DiffSummary summarize(const InstanceDiff& diff, std::span<const MapInstance> old_instances,
                      const ModelTable& models);

}  // namespace orvane::dump
