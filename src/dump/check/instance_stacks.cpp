#include "instance_stacks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <span>
#include <tuple>

namespace orvane::dump {
namespace {

using Point = std::array<float, 3>;

double squared_distance(const Point& a, const Point& b) {
  const double x = double{a[0]} - b[0], y = double{a[1]} - b[1], z = double{a[2]} - b[2];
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

// The recursion halves the range at each step: its depth is log2 of a cube's count.
void build_tree(std::span<std::uint32_t> items,
                const std::vector<Point>& points,  // NOLINT(misc-no-recursion)
                int axis) {
  if (items.size() <= kLeafSize) return;
  const std::size_t middle = items.size() / 2;
  const auto at_middle = items.begin() + static_cast<std::ptrdiff_t>(middle);
  std::nth_element(items.begin(), at_middle, items.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return points[a][axis] < points[b][axis]; });
  build_tree(items.first(middle), points, (axis + 1) % 3);
  build_tree(items.subspan(middle + 1), points, (axis + 1) % 3);
}

// True when some item lies less than sqrt(limit) from `point`.
bool any_within(std::span<const std::uint32_t> items,  // NOLINT(misc-no-recursion): as deep as build_tree
                const std::vector<Point>& points, const Point& point, double limit, int axis) {
  if (items.size() <= kLeafSize) {
    return std::ranges::any_of(items,
                               [&](std::uint32_t i) { return squared_distance(points[i], point) < limit; });
  }
  const std::size_t middle = items.size() / 2;
  const Point& split = points[items[middle]];
  if (squared_distance(split, point) < limit) return true;
  const double off = double{point[axis]} - split[axis];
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
    points[i] = columns.position(i);
    if (std::isfinite(points[i][0]) && std::isfinite(points[i][1]) && std::isfinite(points[i][2])) {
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
  const auto cube_of = [&](std::uint32_t i) {
    const Point& p = points[i];
    return Cube{columns.model(i), std::floor(p[0] / side), std::floor(p[1] / side), std::floor(p[2] / side)};
  };
  std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) {
    const Cube cube_a = cube_of(a), cube_b = cube_of(b);
    return cube_a != cube_b ? cube_a < cube_b : a < b;
  });

  // Each cube's range in `order`, its instances then arranged as a k-d tree.
  struct Range {
    std::uint32_t begin, end;
  };
  std::vector<Range> cubes;
  for (std::size_t k = 0; k < order.size();) {
    std::size_t end = k + 1;
    const Cube cube = cube_of(order[k]);
    while (end < order.size() && cube_of(order[end]) == cube) ++end;
    cubes.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(end)});
    k = end;
  }
  const auto cube_at = [&](const Range& range) { return cube_of(order[range.begin]); };
  const auto items_of = [&](const Range& range) {
    return std::span(order).subspan(range.begin, range.end - range.begin);
  };
  UnionFind links(count);
  const double limit = distance * distance;
  for (const Range& range : cubes) {
    const std::span<std::uint32_t> items = items_of(range);
    for (std::uint32_t i : items) links.unite(items[0], i);
    build_tree(items, points, 0);
  }
  for (const Range& range : cubes) {
    const auto [model, x, y, z] = cube_at(range);
    // The neighbours that sort after this cube, a run of z for each x and y.
    for (int dx = 0; dx <= 2; ++dx) {
      for (int dy = dx == 0 ? 0 : -2; dy <= 2; ++dy) {
        const Cube from{model, x + dx, y + dy, dx == 0 && dy == 0 ? z + 1 : z - 2};
        const Cube to{model, x + dx, y + dy, z + 2};
        auto other = std::ranges::lower_bound(cubes, from, {}, cube_at);
        for (; other != cubes.end() && cube_at(*other) <= to; ++other) {
          if (&*other == &range) continue;  // z + 1 is z itself far from the origin
          const std::uint32_t first = order[range.begin];
          if (links.find(first) == links.find(order[other->begin])) continue;
          // The smaller cube's points are looked up in the larger's tree.
          const bool smaller = range.end - range.begin <= other->end - other->begin;
          const auto probe = items_of(smaller ? range : *other);
          const auto tree = items_of(smaller ? *other : range);
          if (std::ranges::any_of(
                  probe, [&](std::uint32_t i) { return any_within(tree, points, points[i], limit, 0); })) {
            links.unite(first, order[other->begin]);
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
