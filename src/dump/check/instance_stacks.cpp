#include "instance_stacks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <span>
#include <tuple>

namespace orvane::dump {
namespace {

using Point = std::array<double, 3>;

double squared_distance(const Point& a, const Point& b) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

class UnionFind {
 public:
  explicit UnionFind(std::size_t size) : parent_(size) { std::iota(parent_.begin(), parent_.end(), 0u); }
  std::uint32_t find(std::uint32_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void unite(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);  // the root is the smallest index
  }

 private:
  std::vector<std::uint32_t> parent_;
};

// The instances of one cube, as an implicit k-d tree: the middle of each
// range splits it on the axis of its depth.
constexpr std::size_t kLeafSize = 8;

void build_tree(std::span<std::uint32_t> items, const std::vector<Point>& points, int axis) {
  if (items.size() <= kLeafSize) return;
  const std::size_t middle = items.size() / 2;
  std::nth_element(items.begin(), items.begin() + middle, items.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return points[a][axis] < points[b][axis]; });
  build_tree(items.first(middle), points, (axis + 1) % 3);
  build_tree(items.subspan(middle + 1), points, (axis + 1) % 3);
}

// True when some item lies less than sqrt(limit) from `point`.
bool any_within(std::span<const std::uint32_t> items, const std::vector<Point>& points, const Point& point,
                double limit, int axis) {
  if (items.size() <= kLeafSize) {
    return std::ranges::any_of(items,
                               [&](std::uint32_t i) { return squared_distance(points[i], point) < limit; });
  }
  const std::size_t middle = items.size() / 2;
  const Point& split = points[items[middle]];
  if (squared_distance(split, point) < limit) return true;
  const double off = point[axis] - split[axis];
  const auto low = items.first(middle), high = items.subspan(middle + 1);
  const int next = (axis + 1) % 3;
  if (any_within(off < 0 ? low : high, points, point, limit, next)) return true;
  return off * off < limit && any_within(off < 0 ? high : low, points, point, limit, next);
}

}  // namespace

IndexGroups find_stacks(const InstanceColumns& columns, double distance) {
  const std::size_t count = columns.size();
  std::vector<Point> points(count);
  std::vector<std::uint32_t> order;
  for (std::size_t i = 0; i < count; ++i) {
    const auto p = columns.position(i);
    points[i] = {p[0], p[1], p[2]};
    if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) {
      order.push_back(static_cast<std::uint32_t>(i));
    }
  }
  // Cubes of a little over half the distance: two points of one cube differ
  // by less than the side on each axis (the quotients are doubles, exact
  // enough that distinct floats never share a cube they should not), so
  // they are at most sqrt(3)/2 of the distance apart, and a point less than
  // the distance away lies at most two cubes off on each axis.
  const double side = distance / 2 * (1 + 0x1p-20);
  using Cube = std::tuple<std::uint32_t, double, double, double>;
  auto cube_of = [&](std::uint32_t i) {
    const Point& p = points[i];
    return Cube{columns.model(i), std::floor(p[0] / side), std::floor(p[1] / side), std::floor(p[2] / side)};
  };
  std::vector<Cube> cube(count);
  for (std::uint32_t i : order) cube[i] = cube_of(i);
  std::ranges::sort(
      order, [&](std::uint32_t a, std::uint32_t b) { return std::tie(cube[a], a) < std::tie(cube[b], b); });

  // Each cube's range in `order`, its instances then arranged as a k-d tree.
  struct Range {
    Cube cube;
    std::size_t begin, end;
  };
  std::vector<Range> cubes;
  for (std::size_t k = 0; k < order.size();) {
    std::size_t end = k + 1;
    while (end < order.size() && cube[order[end]] == cube[order[k]]) ++end;
    cubes.push_back({cube[order[k]], k, end});
    k = end;
  }
  cube = {};
  UnionFind links(count);
  const double limit = distance * distance;
  for (const Range& range : cubes) {
    const std::span<std::uint32_t> items = std::span(order).subspan(range.begin, range.end - range.begin);
    for (std::uint32_t i : items) links.unite(items[0], i);
    build_tree(items, points, 0);
  }
  for (const Range& range : cubes) {
    const auto& [model, x, y, z] = range.cube;
    for (int dx = -2; dx <= 2; ++dx) {
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dz = -2; dz <= 2; ++dz) {
          // Each pair of cubes once, from the one that sorts first.
          if (std::tie(dx, dy, dz) <= std::make_tuple(0, 0, 0)) continue;
          const Cube wanted{model, x + dx, y + dy, z + dz};
          const auto other = std::ranges::lower_bound(cubes, wanted, {}, &Range::cube);
          if (other == cubes.end() || other->cube != wanted) continue;
          const std::uint32_t first = order[range.begin];
          if (links.find(first) == links.find(order[other->begin])) continue;
          // The smaller cube's points are looked up in the larger's tree.
          const bool smaller = range.end - range.begin <= other->end - other->begin;
          const Range& probe = smaller ? range : *other;
          const Range& tree = smaller ? *other : range;
          const auto tree_items = std::span(order).subspan(tree.begin, tree.end - tree.begin);
          for (std::size_t k = probe.begin; k < probe.end; ++k) {
            if (any_within(tree_items, points, points[order[k]], limit, 0)) {
              links.unite(first, order[other->begin]);
              break;
            }
          }
        }
      }
    }
  }

  // The groups, by their smallest index (each group's root).
  std::vector<std::uint32_t> size(count, 0);
  for (std::uint32_t i : order) ++size[links.find(i)];
  IndexGroups groups;
  std::vector<std::uint32_t> slot(count, 0);
  std::size_t used = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (size[i] < 2) continue;
    slot[i] = static_cast<std::uint32_t>(used);
    used += size[i];
    groups.ends.push_back(static_cast<std::uint32_t>(used));
  }
  groups.indices.resize(used);
  std::ranges::sort(order);
  for (std::uint32_t i : order) {
    const std::uint32_t root = links.find(i);
    if (size[root] >= 2) groups.indices[slot[root]++] = i;
  }
  return groups;
}

}  // namespace orvane::dump
