// How much a paired instance changed, from OLD to NEW: the distance and the
// offset of a move, the angle and axis of a turn, the factor per axis of a
// rescale. Computed once, in the differ; every form shows these same
// numbers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "map_instances.hpp"

namespace orvane::dump {

struct ChangeSize {
  float distance = 0;                    // between the positions, in file units
  std::array<float, 3> offset{};         // NEW's position minus OLD's
  float angle = 0;                       // of the turn from OLD's rotation to NEW's, in degrees, 0 to 180
  std::array<float, 3> axis{};           // of that turn, a unit vector; (0, 0, 0) when there is none
  std::array<float, 3> factor{1, 1, 1};  // NEW's scale over OLD's, per axis
};

// The size of the change from `a` (OLD) to `b` (NEW). The turn is the one
// that takes a's rotation to b's (b·a⁻¹, the shorter way round), whatever
// the quaternions' lengths; a rotation and its negation are the same
// rotation, 0 degrees apart. Values that cannot be computed (a NaN, a
// scale of 0) come out as NaN or infinity.
ChangeSize change_size(const MapInstance& a, const MapInstance& b);

// What a reader is shown of a size: six significant digits, about what a
// float resolves, so that a turn of 30 degrees reads "30" and not the
// rounding of the quaternions ("30.000002"). NaN is "nan", infinities
// "inf" and "-inf".
std::string size_text(float value);

}  // namespace orvane::dump
