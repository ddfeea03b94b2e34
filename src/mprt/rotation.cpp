#include "rotation.hpp"

#include <cmath>

#include "rotation_portable.hpp"
#include "sincos.hpp"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace orvane {
namespace {

struct Quaternion {
  float x, y, z, w;
};

// p * q, each component summed from left to right.
Quaternion hamilton(const Quaternion& p, const Quaternion& q) {
  return {
      p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
      p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
      p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
      p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z,
  };
}

#if defined(__SSE2__)
// The x86 path, with the portable one beside it.
// NOLINTBEGIN(portability-simd-intrinsics)

// Lane I of v in all four lanes.
template <int I>
__m128 lane(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(I, I, I, I));
}

// hamilton() with the four components in the lanes of one register (x, y, z,
// w), the same products summed in the same order: lane by lane,
//   ((w1 * q + x1 * (w2, -z2, y2, -x2)) + y1 * (z2, w2, -x2, -y2)) + z1 * (-y2, x2, w2, -z2).
// Subtracting a product is adding the product with a negated factor, to the
// bit, for any operands but NaN; callers pass none.
__m128 hamilton(__m128 p, __m128 q) {
  // The sign bits to flip, lane by lane.
  const __m128 b_signs = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
  const __m128 c_signs = _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f);
  const __m128 d_signs = _mm_setr_ps(-0.0f, 0.0f, 0.0f, -0.0f);
  const __m128 a = _mm_mul_ps(lane<3>(p), q);
  const __m128 b = _mm_mul_ps(lane<0>(p), _mm_xor_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(0, 1, 2, 3)), b_signs));
  const __m128 c = _mm_mul_ps(lane<1>(p), _mm_xor_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(1, 0, 3, 2)), c_signs));
  const __m128 d = _mm_mul_ps(lane<2>(p), _mm_xor_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 3, 0, 1)), d_signs));
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(a, b), c), d);
}

// NOLINTEND(portability-simd-intrinsics)
#endif

float half_angle(float degrees) { return ((degrees * 3.1415927f) / 180.0f) * 0.5f; }

// The rotation about one axis. The zero components are products, not
// constants: -0 and NaN pass through.
Quaternion about_x(SinCos x) { return {x.sin, x.sin * 0.0f, x.sin * 0.0f, x.cos}; }
Quaternion about_y(SinCos y) { return {y.sin * 0.0f, y.sin, y.sin * 0.0f, y.cos}; }
Quaternion about_z(SinCos z) { return {z.sin * 0.0f, z.sin * 0.0f, z.sin, z.cos}; }

}  // namespace

std::array<float, 4> angles_to_quaternion_portable(float ax, float ay, float az) {
  const Quaternion qx = about_x(sincos_f32(half_angle(ax)));
  const Quaternion qy = about_y(sincos_f32(half_angle(ay)));
  const Quaternion qz = about_z(sincos_f32(half_angle(az)));
  const Quaternion q = hamilton(hamilton(qz, qy), qx);
  return {q.x, q.y, q.z, q.w};
}

std::array<float, 4> angles_to_quaternion(float ax, float ay, float az) {
#if defined(__SSE2__)
  const std::array<SinCos, 3> sc = sincos3_f32(half_angle(ax), half_angle(ay), half_angle(az));
  // A NaN angle gives NaN sines and cosines, and the lanes' negations would
  // flip the NaNs' sign bits, which the file stores.
  if (!std::isnan(sc[0].cos) && !std::isnan(sc[1].cos) && !std::isnan(sc[2].cos)) {
    // NOLINTBEGIN(portability-simd-intrinsics)
    const auto load = [](const Quaternion& q) { return _mm_setr_ps(q.x, q.y, q.z, q.w); };
    std::array<float, 4> out;
    _mm_storeu_ps(out.data(),
                  hamilton(hamilton(load(about_z(sc[2])), load(about_y(sc[1]))), load(about_x(sc[0]))));
    // NOLINTEND(portability-simd-intrinsics)
    return out;
  }
#endif
  return angles_to_quaternion_portable(ax, ay, az);
}

}  // namespace orvane
