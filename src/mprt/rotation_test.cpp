/*
 * Holds angles_to_quaternion to exact bit patterns, since both computation paths must agree to the
 * last bit. Fixed values and signed zeros are checked first, then the spread of NaN. A randomised
 * test compares the public function and the portable one with a scalar reference written out here.
 * The reference shares sincos_f32 with the code under test, so it checks the products and their
 * order, not the sine and cosine. The last test checks the length of the result, independently of
 * that reference.
 */
#include "rotation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

#include "rotation_portable.hpp"
#include "sincos.hpp"

namespace orvane {
namespace {

// Comparing floats directly would accept -0 for +0 and reject a NaN against itself; comparing bits
// does neither.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

struct WorkedValue {
  float ax, ay, az;
  // The nearest floats to the published decimal values.
  float x, y, z, w;
};

// The tiny values are expected: 3.1415927f is slightly above pi, so for 180 degrees the half angle
// lies just past pi/2 and its cosine is -4.371139e-8, not zero.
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
  // Zero bits mean +0; a -0 would read 0x80000000.
  EXPECT_EQ(bits(q[1]), 0u);
  EXPECT_EQ(bits(q[2]), 0u);
  EXPECT_EQ(bits(q[3]), bits(0.70710677f));
}

// An infinite angle has NaN for sine and cosine. The zero components are products with that sine,
// so they turn NaN too and carry it into all four sums.
TEST(AnglesToQuaternion, NonFiniteAngleMakesEveryComponentNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float cases[][3] = {{nan, 0, 0}, {0, nan, 0}, {0, 0, nan}, {inf, 0, 0}, {0, -inf, 0}, {0, 0, inf}};
  for (const auto& c : cases) {
    std::array<float, 4> q = angles_to_quaternion(c[0], c[1], c[2]);
    for (float component : q) EXPECT_TRUE(std::isnan(component)) << c[0] << ", " << c[1] << ", " << c[2];
  }
}

// The quaternion as its definition computes it, one component after the
// other: the program computes the products in vector lanes where it can.
std::array<float, 4> reference_quaternion(float ax, float ay, float az) {
  // Must keep the grouping of half_angle, because another order of these roundings can change the
  // last bit.
  const auto half = [](float d) { return sincos_f32(((d * 3.1415927f) / 180.0f) * 0.5f); };
  const SinCos x = half(ax), y = half(ay), z = half(az);
  const float qx[4] = {x.sin, x.sin * 0.0f, x.sin * 0.0f, x.cos};
  const float qy[4] = {y.sin * 0.0f, y.sin, y.sin * 0.0f, y.cos};
  const float qz[4] = {z.sin * 0.0f, z.sin * 0.0f, z.sin, z.cos};
  // out must not overlap p or q, as all their components are still read after out[0] is written;
  // hence the separate zy below.
  const auto product = [](const float* p, const float* q, float* out) {
    out[0] = p[3] * q[0] + p[0] * q[3] + p[1] * q[2] - p[2] * q[1];
    out[1] = p[3] * q[1] - p[0] * q[2] + p[1] * q[3] + p[2] * q[0];
    out[2] = p[3] * q[2] + p[0] * q[1] - p[1] * q[0] + p[2] * q[3];
    out[3] = p[3] * q[3] - p[0] * q[0] - p[1] * q[1] - p[2] * q[2];
  };
  float zy[4];
  std::array<float, 4> out;
  // The order is part of the result: quaternion products do not commute, and regrouping them would
  // round differently.
  product(qz, qy, zy);
  product(zy, qx, out.data());
  return out;
}

// Both paths: x86 builds take the portable one only for NaN angles, so it is
// checked here over every input as well.
TEST(AnglesToQuaternion, BothPathsGiveTheBitsOfTheProductsOneByOne) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> ordinary(-720.0f, 720.0f);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN with its sign bit set and a payload of its own. sincos_f32 answers every NaN with one
  // fixed pattern, so these bits must not show in the result.
  const float payload_nan = std::bit_cast<float>(0xFFC12345u);
  const float specials[] = {0.0f,   -0.0f, 90.0f, -90.0f, 180.0f,     -180.0f,
                            360.0f, 1e30f, inf,   nan,    payload_nan};
  for (int i = 0; i < 200000; ++i) {
    float a[3];
    for (float& v : a) {
      const auto pick = rng() % 4;
      // About a quarter of the angles are special values, a quarter are arbitrary bit patterns,
      // which reach subnormals, huge values and NaNs, and half are ordinary angles.
      v = pick == 0   ? specials[rng() % std::size(specials)]
          : pick == 1 ? std::bit_cast<float>(static_cast<std::uint32_t>(rng()))
                      : ordinary(rng);
    }
    const std::array<float, 4> got = angles_to_quaternion(a[0], a[1], a[2]);
    const std::array<float, 4> portable = angles_to_quaternion_portable(a[0], a[1], a[2]);
    const std::array<float, 4> want = reference_quaternion(a[0], a[1], a[2]);
    for (int k = 0; k < 4; ++k) {
      // ASSERT stops at the first mismatch, which keeps a systematic error from printing for each
      // of the 200000 rounds.
      ASSERT_EQ(bits(got[k]), bits(want[k])) << a[0] << ", " << a[1] << ", " << a[2] << " component " << k;
      ASSERT_EQ(bits(portable[k]), bits(want[k]))
          << "portable: " << a[0] << ", " << a[1] << ", " << a[2] << " component " << k;
    }
  }
}

TEST(AnglesToQuaternion, UnitLengthForOrdinaryAngles) {
  // Both steps are exact in binary, so the loop variables gather no rounding error; ax ends at
  // 705, ay at 180.
  for (float ax = -720; ax <= 720; ax += 37.5f) {
    for (float ay = -180; ay <= 180; ay += 22.5f) {
      std::array<float, 4> q = angles_to_quaternion(ax, ay, 15.25f);
      double n = 0;
      // The square of a float is exact in double, so the deviation measured comes from the
      // quaternion, not from this sum.
      for (float c : q) n += static_cast<double>(c) * c;
      EXPECT_NEAR(n, 1.0, 1e-6) << ax << ", " << ay;
    }
  }
}

}  // namespace
}  // namespace orvane
