// The rotation of an MPRT entry: three angles in degrees about the fixed X,
// Y and Z axes, turned into the quaternion that the Vorn file stores.
#pragma once

#include <array>

namespace orvane {

// The quaternion (x, y, z, w) of a rotation by `ax` degrees about X, then
// `ay` about Y, then `az` about Z, computed in single precision with every
// operation rounded in a fixed order, so that the result is the same to the
// bit on every platform:
//   half angle  ((angle * 3.1415927f) / 180) * 0.5
//   per axis    qX = (sx, sx*0, sx*0, cx), qY = (sy*0, sy, sy*0, cy),
//               qZ = (sz*0, sz*0, sz, cz)  (the zeros carry sign and NaN)
//   result      (qZ * qY) * qX, Hamilton products summed left to right.
// Angles are not reduced, and the result is not normalised; a NaN or
// infinite angle makes all four components NaN.
std::array<float, 4> angles_to_quaternion(float ax, float ay, float az);

}  // namespace orvane
