// The rotation of Orvane's reader, callable from C, for vorn-floor: the
// floor must store the same bits as Orvane, and computes them the same way.
#include "floor_rotation.h"

#include <array>

#include "rotation.hpp"

extern "C" void floor_rotation(float ax, float ay, float az, float out[4]) {
  const std::array<float, 4> q = orvane::angles_to_quaternion(ax, ay, az);
  for (int i = 0; i < 4; ++i) out[i] = q[static_cast<std::size_t>(i)];
}
