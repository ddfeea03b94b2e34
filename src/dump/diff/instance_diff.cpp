#include "instance_diff.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <utility>

#include "float_bits.hpp"

namespace orvane::dump {
namespace {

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
  bool old_free(std::size_t old_index) const { return old_to_new_[old_index] == kFree; }
  bool old_identical(std::size_t old_index) const { return old_to_new_[old_index] == kIdentical; }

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

using Point = std::array<double, 3>;

double distance_squared(const Point& a, const Point& b) {
  double sum = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const double d = a[k] - b[k];
    sum += d * d;
  }
  return sum;
}

// Some points, each given once, of which the nearest to any point is found
// in about log n steps: a balanced k-d tree laid out in one array, the
// subtree of [lo, hi) with its node at the middle, split on the axis of
// widest spread. Each point is given once, however many instances stand
// there, so that copies stacked at one place cost a search nothing.
class NearestTree {
 public:
  explicit NearestTree(const std::vector<Point>& points)
      : id_(points.size()), point_(points.size()), axis_(points.size()) {
    std::iota(id_.begin(), id_.end(), 0);
    build(0, id_.size(), points);
    for (std::size_t slot = 0; slot < id_.size(); ++slot) point_[slot] = points[id_[slot]];
  }

  // The number (in the order given) of the point nearest to `q`, ties by the
  // lower number; every node looked at adds to `steps`. Requires: a point.
  std::size_t nearest(const Point& q, std::uint64_t& steps) const {
    Found best{std::numeric_limits<double>::infinity(), id_.size()};
    search(0, id_.size(), q, best, steps);
    return best.id;
  }

 private:
  struct Found {
    double distance;  // squared
    std::size_t id;
  };

  // build and search recurse into halves of [lo, hi): the depth is the
  // log2 of the point count, never the file's nesting.
  void build(std::size_t lo, std::size_t hi, const std::vector<Point>& points) {  // NOLINT(misc-no-recursion)
    if (lo >= hi) return;
    const auto begin = id_.begin() + static_cast<std::ptrdiff_t>(lo);
    const auto end = id_.begin() + static_cast<std::ptrdiff_t>(hi);
    std::uint8_t axis = 0;
    double widest = -1;
    for (std::uint8_t k = 0; k < 3; ++k) {
      const auto [low, high] = std::minmax_element(
          begin, end, [&](std::size_t a, std::size_t b) { return points[a][k] < points[b][k]; });
      const double spread = points[*high][k] - points[*low][k];
      if (spread > widest) {
        widest = spread;
        axis = k;
      }
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    std::nth_element(begin, id_.begin() + static_cast<std::ptrdiff_t>(mid), end,
                     [&](std::size_t a, std::size_t b) {
                       if (points[a][axis] != points[b][axis]) return points[a][axis] < points[b][axis];
                       return a < b;
                     });
    axis_[mid] = axis;
    build(lo, mid, points);
    build(mid + 1, hi, points);
  }

  void search(std::size_t lo, std::size_t hi, const Point& q, Found& best,  // NOLINT(misc-no-recursion)
              std::uint64_t& steps) const {
    if (lo >= hi) return;
    ++steps;
    const std::size_t mid = lo + (hi - lo) / 2;
    const double d = distance_squared(q, point_[mid]);
    if (d < best.distance || (d == best.distance && id_[mid] < best.id)) best = {d, id_[mid]};
    // A point beyond the splitting plane lies at least as far as the plane
    // (also in rounded arithmetic, which is monotonic), so that side is
    // searched only when the plane is no farther than the best yet.
    const double across = q[axis_[mid]] - point_[mid][axis_[mid]];
    if (across < 0) {
      search(lo, mid, q, best, steps);
      if (across * across <= best.distance) search(mid + 1, hi, q, best, steps);
    } else {
      search(mid + 1, hi, q, best, steps);
      if (across * across <= best.distance) search(lo, mid, q, best, steps);
    }
  }

  std::vector<std::size_t> id_;  // of the point at each slot
  std::vector<Point> point_;
  std::vector<std::uint8_t> axis_;
};

// The instances of one side of one model standing at one position (by
// bits): members [begin, end) of a list sorted by position.
struct Place {
  std::array<std::uint32_t, 3> bits;
  std::size_t begin;
  std::size_t end;
};

// Sorts `members` by the position that `position_of` gives each (by bits),
// then by member, and returns the places they stand at, in that order.
template <class PositionOf>
std::vector<Place> places_of(std::span<std::size_t> members, PositionOf position_of) {
  std::ranges::sort(members, [&](std::size_t a, std::size_t b) {
    const auto pa = bits_of(position_of(a));
    const auto pb = bits_of(position_of(b));
    if (pa != pb) return pa < pb;
    return a < b;
  });
  std::vector<Place> places;
  for (std::size_t k = 0; k < members.size(); ++k) {
    const auto bits = bits_of(position_of(members[k]));
    if (places.empty() || places.back().bits != bits) places.push_back({bits, k, k});
    ++places.back().end;
  }
  return places;
}

std::vector<Point> points_of(const std::vector<Place>& places) {
  std::vector<Point> points;
  points.reserve(places.size());
  for (const Place& place : places) {
    Point p;
    for (std::size_t k = 0; k < 3; ++k) p[k] = std::bit_cast<float>(place.bits[k]);
    points.push_back(p);
  }
  return points;
}

// Pairs, within each model, the unpaired instances of OLD at one place with
// those of NEW at another when each place is the other's nearest among all
// the places of that model in the other version, paired instances
// included, and the two lie at most `move_limit` apart: an instance taken
// out where others of its model still stand, and one put in elsewhere, are
// a removal and an addition, not a move across the map. Places, not
// instances, are searched, so that a stack of copies at one place costs one
// search. Returns the nodes the searches looked at.
std::uint64_t pair_mutual_nearest(std::span<const MapInstance> olds, std::span<const MapInstance> news,
                                  Pairing& pairing, double move_limit) {
  std::uint32_t model_count = 0;
  for (const MapInstance& instance : olds) model_count = std::max(model_count, instance.model + 1);
  for (const MapInstance& instance : news) model_count = std::max(model_count, instance.model + 1);
  // Only the models with instances left on both sides have pairs to find.
  constexpr std::uint8_t kOldLeft = 1;
  constexpr std::uint8_t kNewLeft = 2;
  std::vector<std::uint8_t> left(model_count);
  for (std::size_t i = 0; i < olds.size(); ++i) {
    if (pairing.old_free(i) && is_finite(olds[i].position)) left[olds[i].model] |= kOldLeft;
  }
  for (std::size_t j = 0; j < news.size(); ++j) {
    if (!pairing.new_paired(j) && is_finite(news[j].position)) left[news[j].model] |= kNewLeft;
  }
  auto wanted = [&](const MapInstance& instance) {
    return left[instance.model] == (kOldLeft | kNewLeft) && is_finite(instance.position);
  };
  // NEW is what step 1 kept and, standing where they stood in OLD, the
  // instances it paired: member j < news.size() is news[j], any other the
  // instance of OLD at j - news.size().
  const std::size_t from_old = news.size();
  auto new_position = [&](std::size_t j) -> const std::array<float, 3>& {
    return j < from_old ? news[j].position : olds[j - from_old].position;
  };
  // Each side's members grouped by model, a counting sort.
  auto group_by_model = [&](auto&& each_member) {
    std::vector<std::size_t> first(model_count + 1);
    each_member([&](std::uint32_t model, std::size_t) { ++first[model + 1]; });
    std::partial_sum(first.begin(), first.end(), first.begin());
    std::vector<std::size_t> members(first.back());
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    each_member([&](std::uint32_t model, std::size_t member) { members[next[model]++] = member; });
    return std::pair{std::move(first), std::move(members)};
  };
  auto [old_first, old_members] = group_by_model([&](auto&& add) {
    for (std::size_t i = 0; i < olds.size(); ++i)
      if (wanted(olds[i])) add(olds[i].model, i);
  });
  auto [new_first, new_members] = group_by_model([&](auto&& add) {
    for (std::size_t j = 0; j < news.size(); ++j)
      if (wanted(news[j])) add(news[j].model, j);
    for (std::size_t i = 0; i < olds.size(); ++i)
      if (pairing.old_identical(i) && wanted(olds[i])) add(olds[i].model, from_old + i);
  });

  std::uint64_t steps = 0;
  for (std::uint32_t model = 0; model < model_count; ++model) {
    if (left[model] != (kOldLeft | kNewLeft)) continue;
    const std::span<std::size_t> old_side(old_members.data() + old_first[model],
                                          old_first[model + 1] - old_first[model]);
    const std::span<std::size_t> new_side(new_members.data() + new_first[model],
                                          new_first[model + 1] - new_first[model]);
    const std::vector<Place> old_places =
        places_of(old_side, [&](std::size_t i) -> const std::array<float, 3>& { return olds[i].position; });
    const std::vector<Place> new_places = places_of(new_side, new_position);
    const std::vector<Point> old_points = points_of(old_places);
    const std::vector<Point> new_points = points_of(new_places);
    const NearestTree old_tree(old_points);
    const NearestTree new_tree(new_points);
    std::vector<std::size_t> free_olds;
    std::vector<std::size_t> free_news;
    for (std::size_t g = 0; g < old_places.size(); ++g) {
      free_olds.clear();
      for (std::size_t k = old_places[g].begin; k < old_places[g].end; ++k)
        if (pairing.old_free(old_side[k])) free_olds.push_back(old_side[k]);
      if (free_olds.empty()) continue;
      const std::size_t h = new_tree.nearest(old_points[g], steps);
      free_news.clear();
      for (std::size_t k = new_places[h].begin; k < new_places[h].end; ++k) {
        const std::size_t j = new_side[k];
        if (j < from_old && !pairing.new_paired(j)) free_news.push_back(j);
      }
      if (free_news.empty() || old_tree.nearest(new_points[h], steps) != g) continue;
      if (std::sqrt(distance_squared(old_points[g], new_points[h])) > move_limit) continue;
      for (std::size_t k = 0; k < std::min(free_olds.size(), free_news.size()); ++k)
        pairing.pair(free_olds[k], free_news[k]);
    }
  }
  return steps;
}

// How `a` (OLD) changed into `b` (NEW), of size `size`: by bits, except
// what lies within a tolerance above 0 (at none, -0 and 0 are other
// positions and scales, and a quaternion and its negation other rotations).
std::uint8_t kinds_of(const MapInstance& a, const MapInstance& b, const ChangeSize& size, double tolerance) {
  auto within = [&](double amount) { return tolerance > 0 && amount <= tolerance; };
  std::uint8_t kinds = 0;
  if (!same_bits(a.position, b.position) && !within(size.distance)) kinds |= kMoved;
  if (!same_bits(a.rotation, b.rotation) && !within(size.angle)) kinds |= kRotated;
  // An axis scaled from 0 to -0 has no factor (0 / 0), yet is no change.
  auto axis_within = [&](std::size_t k) {
    return within(a.scale[k] == b.scale[k] ? 0.0 : std::abs(size.factor[k] - 1.0));
  };
  if (!same_bits(a.scale, b.scale) && !(axis_within(0) && axis_within(1) && axis_within(2)))
    kinds |= kRescaled;
  if (a.model != b.model) kinds |= kReplaced;
  return kinds;
}

}  // namespace

InstanceDiffer::InstanceDiffer(std::span<const MapInstance> old_instances, DiffOptions options)
    : olds_(old_instances),
      options_(options),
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
  diff_.steps += pair_mutual_nearest(olds_, kept, pairing, options_.move_limit);
  pair_equal_keys(olds_, kept, position_key, pairing);

  InstanceDiff diff = std::move(diff_);
  for (std::size_t i = 0; i < olds_.size(); ++i) {
    const std::uint32_t j = partner_[i];
    if (j == kIdentical) continue;
    if (j == kFree) {
      diff.changes.push_back({.kinds = kRemoved, .old_index = i, .new_index = kNoIndex});
      continue;
    }
    // Identical instances all paired in step 1, so that every later pair
    // differs by bits; some only within the tolerance.
    const ChangeSize size = change_size(olds_[i], kept[j]);
    const std::uint8_t kinds = kinds_of(olds_[i], kept[j], size, options_.tolerance);
    if (kinds == 0) {
      ++diff.unchanged;
      ++diff.within_tolerance;
      continue;
    }
    InstanceChange change{.kinds = kinds, .old_index = i, .new_index = diff.new_kept_index[j]};
    if ((kinds & (kMoved | kRotated | kRescaled)) != 0) {
      change.size = static_cast<std::uint32_t>(diff.sizes.size());
      diff.sizes.push_back(size);
    }
    diff.changes.push_back(change);
  }
  for (std::size_t j = 0; j < kept.size(); ++j) {
    if (!pairing.new_paired(j))
      diff.changes.push_back({.kinds = kAdded, .old_index = kNoIndex, .new_index = diff.new_kept_index[j]});
  }
  return diff;
}

InstanceDiff diff_instances(std::span<const MapInstance> old_instances,
                            std::span<const MapInstance> new_instances, DiffOptions options) {
  InstanceDiffer differ(old_instances, options);
  differ.add(new_instances);
  return std::move(differ).finish();
}

void sort_by_size(InstanceDiff& diff) {
  struct Key {
    int kind;          // place of the change's first kind in the sorting order
    double magnitude;  // larger first
    std::size_t order;
  };
  constexpr std::array<std::uint8_t, 6> kOrder = {kMoved, kRotated, kRescaled, kReplaced, kAdded, kRemoved};
  std::vector<Key> keys;
  keys.reserve(diff.changes.size());
  for (std::size_t c = 0; c < diff.changes.size(); ++c) {
    const InstanceChange& change = diff.changes[c];
    const int kind = static_cast<int>(
        std::ranges::find_if(kOrder, [&](std::uint8_t k) { return (change.kinds & k) != 0; }) -
        kOrder.begin());
    double magnitude = 0;
    if (const ChangeSize* size = diff.size(change); size != nullptr) {
      if (kOrder[kind] == kMoved) magnitude = size->distance;
      if (kOrder[kind] == kRotated) magnitude = size->angle;
      if (kOrder[kind] == kRescaled) {
        for (float f : size->factor) {
          const double m = std::abs(std::log(static_cast<double>(f)));
          magnitude = std::isnan(m) ? m : std::max(magnitude, m);
          if (std::isnan(m)) break;
        }
      }
      // What cannot be measured (a NaN, a scale from or to 0) goes first.
      if (!(magnitude >= 0)) magnitude = std::numeric_limits<double>::infinity();
    }
    keys.push_back({kind, magnitude, c});
  }
  std::ranges::sort(keys, [](const Key& a, const Key& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.magnitude != b.magnitude) return a.magnitude > b.magnitude;
    return a.order < b.order;
  });
  std::vector<InstanceChange> sorted;
  sorted.reserve(keys.size());
  for (const Key& key : keys) sorted.push_back(diff.changes[key.order]);
  diff.changes = std::move(sorted);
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
