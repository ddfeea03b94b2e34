#include "rotation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvane {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

struct WorkedValue {
  float ax, ay, az;
  // The nearest floats to the published decimal values.
  float x, y, z, w;
};

constexpr WorkedValue kWorked[] = {
    {0, 0, 0, 0.0f, 0.0f, 0.0f, 1.0f},
    {90, 0, 0, 0.70710677f, 0.0f, 0.0f, 0.70710677f},
    {0, 90, 0, 0.0f, 0.70710677f, 0.0f, 0.70710677f},
    {0, 0, 90, 0.0f, 0.0f, 0.70710677f, 0.70710677f},
    {45, 0, 0, 0.38268346f, 0.0f, 0.0f, 0.9238795f},
    {30, 45, 60, 0.02226001f, 0.43967977f, 0.36042339f, 0.82236314f},
    {180, 0, 0, 1.0f, 0.0f, 0.0f, -4.371139e-8f},
    {360, 0, 0, -8.742278e-8f, 0.0f, 0.0f, -1.0f},
};

TEST(AnglesToQuaternion, WorkedValuesToTheBit) {
  for (const WorkedValue& v : kWorked) {
    SCOPED_TRACE(testing::Message() << v.ax << ", " << v.ay << ", " << v.az);
    std::array<float, 4> q = angles_to_quaternion(v.ax, v.ay, v.az);
    EXPECT_EQ(bits(q[0]), bits(v.x)) << q[0];
    EXPECT_EQ(bits(q[1]), bits(v.y)) << q[1];
    EXPECT_EQ(bits(q[2]), bits(v.z)) << q[2];
    EXPECT_EQ(bits(q[3]), bits(v.w)) << q[3];
  }
}

TEST(AnglesToQuaternion, NegativeAngleSumsItsSignedZerosToPositiveZero) {
  // sx < 0 makes qX = (sx, -0, -0, cx); in (qZ * qY) * qX the y and z sums
  // are 1*(-0) - 0*(-0) + 0*cx + 0*sx = +0 under round-to-nearest.
  std::array<float, 4> q = angles_to_quaternion(-90, 0, 0);
  EXPECT_EQ(bits(q[0]), bits(-0.70710677f));
  EXPECT_EQ(bits(q[1]), 0u);
  EXPECT_EQ(bits(q[2]), 0u);
  EXPECT_EQ(bits(q[3]), bits(0.70710677f));
}

TEST(AnglesToQuaternion, NonFiniteAngleMakesEveryComponentNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float cases[][3] = {{nan, 0, 0}, {0, nan, 0}, {0, 0, nan}, {inf, 0, 0}, {0, -inf, 0}, {0, 0, inf}};
  for (const auto& c : cases) {
    std::array<float, 4> q = angles_to_quaternion(c[0], c[1], c[2]);
    for (float component : q) EXPECT_TRUE(std::isnan(component)) << c[0] << ", " << c[1] << ", " << c[2];
  }
}

TEST(AnglesToQuaternion, UnitLengthForOrdinaryAngles) {
  for (float ax = -720; ax <= 720; ax += 37.5f) {
    for (float ay = -180; ay <= 180; ay += 22.5f) {
      std::array<float, 4> q = angles_to_quaternion(ax, ay, 15.25f);
      double n = 0;
      for (float c : q) n += static_cast<double>(c) * c;
      EXPECT_NEAR(n, 1.0, 1e-6) << ax << ", " << ay;
    }
  }
}

}  // namespace
}  // namespace orvane
