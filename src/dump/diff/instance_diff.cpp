#include "instance_diff.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>
#include <utility>

namespace orvane::dump {
namespace {

template <std::size_t N>
std::array<std::uint32_t, N> bits_of(const std::array<float, N>& values) {
  std::array<std::uint32_t, N> bits;
  for (std::size_t i = 0; i < N; ++i) bits[i] = std::bit_cast<std::uint32_t>(values[i]);
  return bits;
}

template <std::size_t N>
bool same_bits(const std::array<float, N>& a, const std::array<float, N>& b) {
  return bits_of(a) == bits_of(b);
}

// Everything of an instance, by bits.
std::array<std::uint32_t, 11> whole_key(const MapInstance& instance) {
  std::array<std::uint32_t, 11> key;
  key[0] = instance.model;
  std::ranges::copy(bits_of(instance.position), key.begin() + 1);
  std::ranges::copy(bits_of(instance.rotation), key.begin() + 4);
  std::ranges::copy(bits_of(instance.scale), key.begin() + 8);
  return key;
}

std::array<std::uint32_t, 4> model_position_key(const MapInstance& instance) {
  const auto p = bits_of(instance.position);
  return {instance.model, p[0], p[1], p[2]};
}

std::array<std::uint32_t, 3> position_key(const MapInstance& instance) { return bits_of(instance.position); }

template <std::size_t N>
std::uint64_t hash_key(const std::array<std::uint32_t, N>& key, std::uint64_t seed = 0x9E3779B97F4A7C15) {
  std::uint64_t h = seed;
  for (std::uint32_t word : key) {
    h ^= word;
    h *= 0xBF58476D1CE4E5B9;
    h ^= h >> 29;
  }
  return h;
}

constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kIdentical = 0xFFFFFFFE;  // of OLD, paired in step 1
constexpr std::uint32_t kUsedUp = 0xFFFFFFFE;     // of a head slot

// Which instance of NEW's kept ones each instance of OLD left by step 1 is
// paired with, so far.
class Pairing {
 public:
  // `old_to_new` holds kIdentical for OLD's instances that step 1 paired,
  // kFree for the others.
  Pairing(std::vector<std::uint32_t>& old_to_new, std::size_t new_size)
      : old_to_new_(old_to_new), new_paired_(new_size) {}

  void pair(std::size_t old_index, std::size_t new_index) {
    old_to_new_[old_index] = static_cast<std::uint32_t>(new_index);
    new_paired_[new_index] = true;
  }
  bool new_paired(std::size_t new_index) const { return new_paired_[new_index]; }

  // The unpaired indices of each side, ascending.
  std::vector<std::size_t> old_left() const {
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < old_to_new_.size(); ++i)
      if (old_to_new_[i] == kFree) left.push_back(i);
    return left;
  }
  std::vector<std::size_t> new_left() const {
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < new_paired_.size(); ++i)
      if (!new_paired_[i]) left.push_back(i);
    return left;
  }

 private:
  std::vector<std::uint32_t>& old_to_new_;
  std::vector<bool> new_paired_;
};

// Pairs the unpaired instances of OLD and NEW whose keys are equal, as
// multisets: within one key, in index order.
template <class KeyOf>
void pair_equal_keys(std::span<const MapInstance> olds, std::span<const MapInstance> news, KeyOf key_of,
                     Pairing& pairing) {
  struct Slot {
    std::uint64_t hash;
    std::size_t index;
  };
  // Sorted by hash, then key, then index: the key is looked at only when
  // hashes collide, so that the sort runs over the slots alone.
  auto sorted = [&key_of](std::span<const MapInstance> instances, const std::vector<std::size_t>& indices) {
    std::vector<Slot> slots;
    slots.reserve(indices.size());
    for (std::size_t i : indices) slots.push_back({hash_key(key_of(instances[i])), i});
    std::ranges::sort(slots, [&](const Slot& a, const Slot& b) {
      if (a.hash != b.hash) return a.hash < b.hash;
      const auto ka = key_of(instances[a.index]);
      const auto kb = key_of(instances[b.index]);
      if (ka != kb) return ka < kb;
      return a.index < b.index;
    });
    return slots;
  };
  const std::vector<Slot> a = sorted(olds, pairing.old_left());
  const std::vector<Slot> b = sorted(news, pairing.new_left());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].hash != b[j].hash) {
      a[i].hash < b[j].hash ? ++i : ++j;
      continue;
    }
    const auto ka = key_of(olds[a[i].index]);
    const auto kb = key_of(news[b[j].index]);
    if (ka == kb) {
      pairing.pair(a[i++].index, b[j++].index);
    } else {
      ka < kb ? ++i : ++j;
    }
  }
}

bool is_finite(const std::array<float, 3>& position) {
  return std::ranges::all_of(position, [](float c) { return std::isfinite(c); });
}

double distance_squared(const std::array<float, 3>& a, const std::array<double, 3>& b) {
  double sum = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const double d = static_cast<double>(a[k]) - b[k];
    sum += d * d;
  }
  return sum;
}

// The finite positions of some instances of one side, of which the nearest
// still present to any point is found in about log n steps. A balanced k-d tree
// laid out in one array: the subtree of [lo, hi) has its node at the middle,
// split on the axis of widest spread.
class NearestTree {
 public:
  NearestTree(std::span<const MapInstance> instances, std::vector<std::size_t> indices)
      : index_(std::move(indices)),
        point_(index_.size()),
        axis_(index_.size()),
        present_(index_.size(), 1),
        count_(index_.size()) {
    std::vector<std::size_t> order(index_.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::array<double, 3>> points(index_.size());
    for (std::size_t i = 0; i < index_.size(); ++i) {
      for (std::size_t k = 0; k < 3; ++k) points[i][k] = instances[index_[i]].position[k];
    }
    build(0, order.size(), order, points);
    std::vector<std::size_t> index(index_.size());
    for (std::size_t slot = 0; slot < order.size(); ++slot) {
      index[slot] = index_[order[slot]];
      point_[slot] = points[order[slot]];
    }
    index_ = std::move(index);
  }

  struct Found {
    double distance;  // squared
    std::size_t slot;
  };

  // The present point nearest to `q`, ties by the smaller instance index;
  // nullopt when none is left.
  std::optional<Found> nearest(const std::array<float, 3>& q) const {
    std::optional<Found> best;
    search(0, index_.size(), q, best);
    return best;
  }

  std::size_t size() const { return index_.size(); }
  std::size_t instance(std::size_t slot) const { return index_[slot]; }
  bool present(std::size_t slot) const { return present_[slot] != 0; }

  // Takes the point at `slot` out. Requires: present(slot).
  void remove(std::size_t slot) {
    std::size_t lo = 0;
    std::size_t hi = index_.size();
    for (;;) {
      const std::size_t mid = lo + (hi - lo) / 2;
      --count_[mid];
      if (mid == slot) break;
      slot < mid ? hi = mid : lo = mid + 1;
    }
    present_[slot] = 0;
  }

 private:
  // build and search recurse into halves of [lo, hi): the depth is the
  // log2 of the point count, never the file's nesting.
  void build(std::size_t lo, std::size_t hi, std::vector<std::size_t>& order,  // NOLINT(misc-no-recursion)
             const std::vector<std::array<double, 3>>& points) {
    if (lo >= hi) return;
    std::uint8_t axis = 0;
    double widest = -1;
    for (std::uint8_t k = 0; k < 3; ++k) {
      const auto [low, high] = std::minmax_element(
          order.begin() + static_cast<std::ptrdiff_t>(lo), order.begin() + static_cast<std::ptrdiff_t>(hi),
          [&](std::size_t a, std::size_t b) { return points[a][k] < points[b][k]; });
      const double spread = points[*high][k] - points[*low][k];
      if (spread > widest) {
        widest = spread;
        axis = k;
      }
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    std::nth_element(order.begin() + static_cast<std::ptrdiff_t>(lo),
                     order.begin() + static_cast<std::ptrdiff_t>(mid),
                     order.begin() + static_cast<std::ptrdiff_t>(hi), [&](std::size_t a, std::size_t b) {
                       if (points[a][axis] != points[b][axis]) return points[a][axis] < points[b][axis];
                       return a < b;
                     });
    axis_[mid] = axis;
    count_[mid] = hi - lo;
    build(lo, mid, order, points);
    build(mid + 1, hi, order, points);
  }

  void search(std::size_t lo, std::size_t hi, const std::array<float, 3>& q,  // NOLINT(misc-no-recursion)
              std::optional<Found>& best) const {
    if (lo >= hi) return;
    const std::size_t mid = lo + (hi - lo) / 2;
    if (count_[mid] == 0) return;
    if (present_[mid]) {
      const double d = distance_squared(q, point_[mid]);
      if (!best || d < best->distance || (d == best->distance && index_[mid] < index_[best->slot]))
        best = Found{d, mid};
    }
    // A point beyond the splitting plane lies at least as far as the plane
    // (also in rounded arithmetic, which is monotonic), so that side is
    // searched only when the plane is no farther than the best yet.
    const double across = static_cast<double>(q[axis_[mid]]) - point_[mid][axis_[mid]];
    if (across < 0) {
      search(lo, mid, q, best);
      if (!best || across * across <= best->distance) search(mid + 1, hi, q, best);
    } else {
      search(mid + 1, hi, q, best);
      if (!best || across * across <= best->distance) search(lo, mid, q, best);
    }
  }

  std::vector<std::size_t> index_;  // instance index of each slot
  std::vector<std::array<double, 3>> point_;
  std::vector<std::uint8_t> axis_;
  std::vector<std::uint8_t> present_;
  std::vector<std::size_t> count_;  // points present in the subtree whose node is this slot
};

// Pairs the unpaired instances of one model by nearest position: again and
// again the closest pair of all, ties by OLD index, then NEW index. With
// every pair ordered so, the closest pair of all is a pair of mutual nearest
// neighbours, and so is every pair that the repetition takes; they are found
// by following nearest neighbours from side to side (a chain whose pairs grow
// ever closer) until two point at each other. An instance joins the chain
// once and leaves it paired, so that n instances cost about 3n look-ups, as
// far apart as OLD's and NEW's instances lie.
void pair_nearest(std::span<const MapInstance> olds, std::span<const MapInstance> news,
                  std::vector<std::size_t> old_indices, std::vector<std::size_t> new_indices,
                  Pairing& pairing) {
  std::erase_if(old_indices, [&](std::size_t i) { return !is_finite(olds[i].position); });
  std::erase_if(new_indices, [&](std::size_t j) { return !is_finite(news[j].position); });
  if (old_indices.empty() || new_indices.empty()) return;
  const std::array<std::span<const MapInstance>, 2> instances = {olds, news};
  std::array<NearestTree, 2> trees = {NearestTree(olds, std::move(old_indices)),
                                      NearestTree(news, std::move(new_indices))};
  struct Link {
    std::size_t side;  // 0 OLD, 1 NEW
    std::size_t slot;
  };
  std::vector<Link> chain;
  std::size_t start = 0;  // slots of OLD before this one are no longer present
  for (;;) {
    if (chain.empty()) {
      while (start < trees[0].size() && !trees[0].present(start)) ++start;
      if (start == trees[0].size()) return;
      chain.push_back({0, start});
    }
    const Link top = chain.back();
    const std::size_t other = 1 - top.side;
    const auto found = trees[other].nearest(instances[top.side][trees[top.side].instance(top.slot)].position);
    if (!found) return;  // the other side is used up
    if (chain.size() >= 2 && chain[chain.size() - 2].slot == found->slot) {
      const Link& old_link = top.side == 0 ? top : chain[chain.size() - 2];
      const Link& new_link = top.side == 1 ? top : chain[chain.size() - 2];
      pairing.pair(trees[0].instance(old_link.slot), trees[1].instance(new_link.slot));
      trees[0].remove(old_link.slot);
      trees[1].remove(new_link.slot);
      chain.resize(chain.size() - 2);
    } else {
      chain.push_back({other, found->slot});
    }
  }
}

void pair_nearest_by_model(std::span<const MapInstance> olds, std::span<const MapInstance> news,
                           Pairing& pairing) {
  // Grouped by model, each model's instances in the order given. (Sorted with
  // the position as the tie-break rather than by std::stable_sort, whose
  // temporary buffer the C++23 library marks deprecated.)
  auto by_model = [](std::span<const MapInstance> instances, const std::vector<std::size_t>& indices) {
    std::vector<std::pair<std::uint32_t, std::size_t>> keyed;
    keyed.reserve(indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k) keyed.emplace_back(instances[indices[k]].model, k);
    std::ranges::sort(keyed);
    std::vector<std::size_t> grouped;
    grouped.reserve(indices.size());
    for (const auto& [model, k] : keyed) grouped.push_back(indices[k]);
    return grouped;
  };
  const std::vector<std::size_t> a = by_model(olds, pairing.old_left());
  const std::vector<std::size_t> b = by_model(news, pairing.new_left());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const std::uint32_t model = std::min(olds[a[i]].model, news[b[j]].model);
    std::size_t i2 = i;
    std::size_t j2 = j;
    while (i2 < a.size() && olds[a[i2]].model == model) ++i2;
    while (j2 < b.size() && news[b[j2]].model == model) ++j2;
    if (i2 > i && j2 > j) {
      pair_nearest(olds, news,
                   std::vector(a.begin() + static_cast<std::ptrdiff_t>(i),
                               a.begin() + static_cast<std::ptrdiff_t>(i2)),
                   std::vector(b.begin() + static_cast<std::ptrdiff_t>(j),
                               b.begin() + static_cast<std::ptrdiff_t>(j2)),
                   pairing);
    }
    i = i2;
    j = j2;
  }
}

std::uint8_t kinds_of(const MapInstance& a, const MapInstance& b) {
  std::uint8_t kinds = 0;
  if (!same_bits(a.position, b.position)) kinds |= kMoved;
  if (!same_bits(a.rotation, b.rotation)) kinds |= kRotated;
  if (!same_bits(a.scale, b.scale)) kinds |= kRescaled;
  if (a.model != b.model) kinds |= kReplaced;
  return kinds;
}

}  // namespace

InstanceDiffer::InstanceDiffer(std::span<const MapInstance> old_instances)
    : olds_(old_instances),
      seed_((std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()),
      heads_(std::bit_ceil(std::max<std::size_t>(16, 2 * old_instances.size())), kFree),
      next_(old_instances.size()),
      partner_(old_instances.size(), kFree) {
  // Each copy goes in front of those after it, so that a head is the
  // lowest index of its instance.
  const std::size_t mask = heads_.size() - 1;
  for (std::size_t i = olds_.size(); i-- > 0;) {
    const auto key = whole_key(olds_[i]);
    for (std::size_t slot = hash_key(key, seed_) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t head = heads_[slot];
      if (head == kFree || whole_key(olds_[head]) == key) {
        next_[i] = head;
        heads_[slot] = static_cast<std::uint32_t>(i);
        break;
      }
    }
  }
}

void InstanceDiffer::add(std::span<const MapInstance> instances) {
  constexpr std::size_t kBatch = 32;
  std::array<std::size_t, kBatch> slots;
  const std::size_t mask = heads_.size() - 1;
  for (std::size_t first = 0; first < instances.size(); first += kBatch) {
    const std::span<const MapInstance> batch =
        instances.subspan(first, std::min(kBatch, instances.size() - first));
    // Each instance's first slot, then the instance of OLD it names, are
    // asked of memory for the whole batch before either is looked at.
    for (std::size_t k = 0; k < batch.size(); ++k) {
      slots[k] = hash_key(whole_key(batch[k]), seed_) & mask;
      __builtin_prefetch(&heads_[slots[k]]);
    }
    for (std::size_t k = 0; k < batch.size(); ++k) {
      if (heads_[slots[k]] < kUsedUp) __builtin_prefetch(&olds_[heads_[slots[k]]]);
    }
    for (std::size_t k = 0; k < batch.size(); ++k) add_one(batch[k], slots[k]);
  }
}

void InstanceDiffer::add_one(const MapInstance& instance, std::size_t first_slot) {
  const std::size_t index = new_count_++;
  const auto key = whole_key(instance);
  const std::size_t mask = heads_.size() - 1;
  for (std::size_t slot = first_slot;; slot = (slot + 1) & mask) {
    const std::uint32_t head = heads_[slot];
    if (head == kFree) break;
    if (head == kUsedUp || whole_key(olds_[head]) != key) continue;
    heads_[slot] = next_[head] == kFree ? kUsedUp : next_[head];
    partner_[head] = kIdentical;
    ++diff_.unchanged;
    return;
  }
  diff_.new_kept.push_back(instance);
  diff_.new_kept_index.push_back(index);
}

InstanceDiff InstanceDiffer::finish() && {
  // Step 1 is done: its index goes before the steps after build theirs.
  heads_ = std::vector<std::uint32_t>();
  next_ = std::vector<std::uint32_t>();
  const std::span<const MapInstance> kept = diff_.new_kept;
  Pairing pairing(partner_, kept.size());
  pair_equal_keys(olds_, kept, model_position_key, pairing);
  pair_nearest_by_model(olds_, kept, pairing);
  pair_equal_keys(olds_, kept, position_key, pairing);

  InstanceDiff diff = std::move(diff_);
  for (std::size_t i = 0; i < olds_.size(); ++i) {
    const std::uint32_t j = partner_[i];
    if (j == kIdentical) continue;
    if (j == kFree) {
      diff.changes.push_back({kRemoved, i, kNoIndex});
      continue;
    }
    // Identical instances all paired in step 1, so that every later pair
    // differs somehow.
    diff.changes.push_back({kinds_of(olds_[i], kept[j]), i, diff.new_kept_index[j]});
  }
  for (std::size_t j = 0; j < kept.size(); ++j) {
    if (!pairing.new_paired(j)) diff.changes.push_back({kAdded, kNoIndex, diff.new_kept_index[j]});
  }
  return diff;
}

InstanceDiff diff_instances(std::span<const MapInstance> old_instances,
                            std::span<const MapInstance> new_instances) {
  InstanceDiffer differ(old_instances);
  differ.add(new_instances);
  return std::move(differ).finish();
}

const MapInstance& InstanceDiff::new_instance(std::size_t new_index) const {
  const auto found = std::ranges::lower_bound(new_kept_index, new_index);
  return new_kept[static_cast<std::size_t>(found - new_kept_index.begin())];
}

std::vector<std::string_view> change_kind_names(std::uint8_t kinds) {
  constexpr std::array<std::pair<ChangeKind, std::string_view>, 6> kNames = {{{kReplaced, "replaced"},
                                                                              {kMoved, "moved"},
                                                                              {kRotated, "rotated"},
                                                                              {kRescaled, "rescaled"},
                                                                              {kAdded, "added"},
                                                                              {kRemoved, "removed"}}};
  std::vector<std::string_view> names;
  for (const auto& [kind, name] : kNames) {
    if ((kinds & kind) != 0) names.push_back(name);
  }
  return names;
}

void ChangeCounts::count(std::uint8_t kinds) {
  ++changed;
  moved += (kinds & kMoved) != 0;
  rotated += (kinds & kRotated) != 0;
  rescaled += (kinds & kRescaled) != 0;
  replaced += (kinds & kReplaced) != 0;
  added += (kinds & kAdded) != 0;
  removed += (kinds & kRemoved) != 0;
}

DiffSummary summarize(const InstanceDiff& diff, std::span<const MapInstance> old_instances,
                      const ModelTable& models) {
  DiffSummary summary;
  summary.total.unchanged = diff.unchanged;
  // Counts only for the models with a change, found by their number.
  std::vector<std::uint32_t> place(models.size(), kFree);
  auto counts_of = [&](std::uint32_t model) -> ChangeCounts& {
    if (place[model] == kFree) {
      place[model] = static_cast<std::uint32_t>(summary.models.size());
      summary.models.push_back({model, {}});
    }
    return summary.models[place[model]].counts;
  };
  for (const InstanceChange& change : diff.changes) {
    summary.total.count(change.kinds);
    std::optional<std::uint32_t> old_model;
    if (change.old_index != kNoIndex) {
      old_model = old_instances[change.old_index].model;
      counts_of(*old_model).count(change.kinds);
    }
    if (change.new_index == kNoIndex) continue;
    const std::uint32_t new_model = diff.new_instance(change.new_index).model;
    if (new_model != old_model) counts_of(new_model).count(change.kinds);
  }
  // Unchanged instances per model: those of OLD that no change names.
  for (const MapInstance& instance : old_instances) {
    if (place[instance.model] != kFree) ++summary.models[place[instance.model]].counts.unchanged;
  }
  for (const InstanceChange& change : diff.changes) {
    if (change.old_index != kNoIndex) --counts_of(old_instances[change.old_index].model).unchanged;
  }
  std::ranges::sort(summary.models, [&](const ModelChangeCounts& a, const ModelChangeCounts& b) {
    if (a.counts.changed != b.counts.changed) return a.counts.changed > b.counts.changed;
    return models.path(a.model) < models.path(b.model);
  });
  return summary;
}

}  // namespace orvane::dump
