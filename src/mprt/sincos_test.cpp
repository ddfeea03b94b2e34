#include "sincos.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace orvane {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

struct KnownValue {
  std::uint32_t x, sin, cos;
};

// Correctly rounded results, computed with MPFR.
constexpr KnownValue kKnown[] = {
    {0x00000001u, 0x00000001u, 0x3F800000u},  // 2^-149: sin x = x, cos x = 1
    {0x00800000u, 0x00800000u, 0x3F800000u},  // 2^-126
    {0x3727C5ACu, 0x3727C5ACu, 0x3F800000u},  // 1e-5
    {0x39800000u, 0x39800000u, 0x3F800000u},  // 2^-12
    {0x3F000000u, 0x3EF57744u, 0x3F60A940u},  // 0.5: 0.47942555, 0.87758255
    {0x3F490FDAu, 0x3F3504F3u, 0x3F3504F4u},  // largest float below pi/4
    {0x3F490FDBu, 0x3F3504F3u, 0x3F3504F3u},  // pi/4 rounded up: 0.70710677 twice
    {0x3F800000u, 0x3F576AA4u, 0x3F0A5140u},  // 1: 0.84147096, 0.54030228
    {0x3FC90FDBu, 0x3F800000u, 0xB33BBD2Eu},  // pi/2: 1, -4.371139e-8
    {0x40490FDBu, 0xB3BBBD2Eu, 0xBF800000u},  // pi: -8.742278e-8, -1
    {0x42C80000u, 0xBF01A12Eu, 0x3F5CC0EEu},  // 100
    {0x4640E6B6u, 0xBF344B08u, 0x3F35BE20u},  // 12345.678
    {0x501502F9u, 0xBEF99A64u, 0x3F5F84C5u},  // 1e10
    {0x71800000u, 0xBF5F476Du, 0x3EFA75A0u},  // 2^100
    {0x7F7FFFFFu, 0xBF0599B3u, 0x3F5A5F96u},  // the largest float
    {0x3E860A92u, 0x3E8483EEu, 0x3F7746EAu},  // half of 30 degrees: 0.25881904, 0.9659258
    {0x3EC90FDBu, 0x3EC3EF16u, 0x3F6C835Eu},  // half of 45 degrees: 0.38268346, 0.9238795
    {0x3F060A92u, 0x3F000000u, 0x3F5DB3D7u},  // half of 60 degrees: 0.5, 0.8660254
};

TEST(SinCos, KnownValuesAndTheirNegatives) {
  for (const KnownValue& k : kKnown) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << from_bits(k.x));
    SinCos r = sincos_f32(from_bits(k.x));
    EXPECT_EQ(bits(r.sin), k.sin);
    EXPECT_EQ(bits(r.cos), k.cos);
    SinCos n = sincos_f32(-from_bits(k.x));
    EXPECT_EQ(bits(n.sin), k.sin ^ 0x80000000u);
    EXPECT_EQ(bits(n.cos), k.cos);
  }
}

TEST(SinCos, ZerosKeepTheirSignInSine) {
  SinCos pos = sincos_f32(0.0f);
  EXPECT_EQ(bits(pos.sin), 0x00000000u);
  EXPECT_EQ(bits(pos.cos), 0x3F800000u);
  SinCos neg = sincos_f32(-0.0f);
  EXPECT_EQ(bits(neg.sin), 0x80000000u);
  EXPECT_EQ(bits(neg.cos), 0x3F800000u);
}

TEST(SinCos, NonFiniteGivesNaN) {
  for (std::uint32_t b : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00001u, 0x7F800001u}) {
    SinCos r = sincos_f32(from_bits(b));
    EXPECT_EQ(bits(r.sin), 0x7FC00000u);
    EXPECT_EQ(bits(r.cos), 0x7FC00000u);
  }
}

// sincos3_f32 takes other paths (its own evaluation in vector lanes, the
// scalar function for what that leaves uncertain): each position must give
// sincos_f32's bits, for the known values, the edges of its reductions and
// random bit patterns and angles.
TEST(SinCos, ThreeAtOnceGiveTheSameBitsAtEveryPosition) {
  std::vector<std::uint32_t> args;
  for (const KnownValue& k : kKnown) args.push_back(k.x);
  for (std::uint32_t b : {0x00000000u, 0x7F800000u, 0x7FC00000u, 0x7FC12345u, 0x7F800001u, 0x3F490FD0u,
                          0x3F490FE0u, 0x497FFFFFu, 0x49800000u, 0x49800001u})
    args.push_back(b);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> angles(0.0f, 40.0f);
  for (int i = 0; i < 100000; ++i) {
    args.push_back(static_cast<std::uint32_t>(rng()));
    args.push_back(bits(angles(rng)));
  }
  const std::size_t n = args.size();
  for (std::size_t i = 0; i < n; ++i) args.push_back(args[i] ^ 0x80000000u);
  for (std::size_t i = 0; i + 2 < args.size(); ++i) {
    const float x[3] = {from_bits(args[i]), from_bits(args[i + 1]), from_bits(args[i + 2])};
    const std::array<SinCos, 3> got = sincos3_f32(x[0], x[1], x[2]);
    for (int k = 0; k < 3; ++k) {
      const SinCos want = sincos_f32(x[k]);
      ASSERT_EQ(bits(got[k].sin), bits(want.sin)) << std::hexfloat << x[k] << " at " << k;
      ASSERT_EQ(bits(got[k].cos), bits(want.cos)) << std::hexfloat << x[k] << " at " << k;
    }
  }
}

// The arguments whose sine or cosine lies nearest a halfway point between
// two floats, found once by a search of every float against MPFR: an
// evaluation a little less accurate than its error bound says rounds some
// of them the wrong way. Checked on every path, for x and -x.
struct HardCase {
  std::uint32_t x, sin, cos;
};
constexpr HardCase kHardest[] = {
#include "sincos_hardest.inc"
};

TEST(SinCos, ArgumentsHardestToRoundOnEveryPath) {
  for (const HardCase& h : kHardest) {
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      const float x = from_bits(h.x | sign);
      const SinCos scalar = sincos_f32(x);
      EXPECT_EQ(bits(scalar.sin), h.sin ^ sign) << std::hexfloat << x;
      EXPECT_EQ(bits(scalar.cos), h.cos) << std::hexfloat << x;
      for (int k = 0; k < 3; ++k) {
        float args[3] = {0.5f, -2.0f, 1e9f};
        args[k] = x;
        const SinCos three = sincos3_f32(args[0], args[1], args[2])[static_cast<std::size_t>(k)];
        EXPECT_EQ(bits(three.sin), h.sin ^ sign) << std::hexfloat << x << " at " << k;
        EXPECT_EQ(bits(three.cos), h.cos) << std::hexfloat << x << " at " << k;
      }
    }
  }
}

// A cross-check that needs no MPFR, so that the Windows build checks the
// reduction too: against the double-precision runtime, rounded once, the
// correctly rounded result can differ by at most one unit in the last place
// (the runtime is accurate for these moderate arguments).
TEST(SinCos, WithinOneUlpOfDoublePrecisionForModerateArguments) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-20000.0f, 20000.0f);
  auto ulps = [](float a, float b) {
    std::int64_t ia = std::bit_cast<std::int32_t>(a), ib = std::bit_cast<std::int32_t>(b);
    if (ia < 0) ia = std::int64_t{INT32_MIN} - ia;
    if (ib < 0) ib = std::int64_t{INT32_MIN} - ib;
    return ia > ib ? ia - ib : ib - ia;
  };
  for (int i = 0; i < 200000; ++i) {
    float x = dist(rng);
    SinCos r = sincos_f32(x);
    ASSERT_LE(ulps(r.sin, static_cast<float>(std::sin(static_cast<double>(x)))), 1) << std::hexfloat << x;
    ASSERT_LE(ulps(r.cos, static_cast<float>(std::cos(static_cast<double>(x)))), 1) << std::hexfloat << x;
  }
}

}  // namespace
}  // namespace orvane
