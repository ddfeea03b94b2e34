// The portable computation of angles_to_quaternion (rotation.hpp): the one
// every processor without SSE2 runs, and x86 for NaN angles. Beside the x86
// path it must give the same bits, so the tests on x86 compare the two.
#pragma once

#include <array>

namespace orvane {

// angles_to_quaternion(ax, ay, az), computed one component after the other
// with the scalar sine and cosine; the same bits for every input.
std::array<float, 4> angles_to_quaternion_portable(float ax, float ay, float az);

}  // namespace orvane
