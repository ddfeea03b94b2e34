// Instances of one model standing closer together than a distance: the
// groups that "closer than D" links, found without comparing every pair.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "instance_columns.hpp"

namespace orvane::dump {

inline constexpr double kMinStackDistance = 1e-45;

// Groups of instance indices, each in ascending order, the groups by their
// first index.
struct IndexGroups {
  std::vector<std::uint32_t> indices;  // the groups back to back
  std::vector<std::uint32_t> ends;     // where each group ends in `indices`

  std::size_t size() const { return ends.size(); }
  // The indices of group `group`. Requires: group < size().
  std::span<const std::uint32_t> operator[](std::size_t group) const {
    const std::size_t begin = group == 0 ? 0 : ends[group - 1];
    return std::span(indices).subspan(begin, ends[group] - begin);
  }
};

// The groups of two or more instances of one model linked by chains of
// pairs whose positions are less than `distance` apart (Euclidean, in
// double precision); instances whose position is not finite are in none.
// About n log n for n instances, however they lie: the level is cut into
// cubes small enough that all of one cube are linked, and two cubes are
// linked through a nearest-point search in a k-d tree of the larger.
// Requires: distance finite and at least kMinStackDistance (below it, the
// positions divided by it could overflow); columns.size() < 2^32.
IndexGroups find_stacks(const InstanceColumns& columns, double distance);

}  // namespace orvane::dump
