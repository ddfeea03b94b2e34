#include "rotation.hpp"

#include "sincos.hpp"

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

SinCos half_angle(float degrees) { return sincos_f32(((degrees * 3.1415927f) / 180.0f) * 0.5f); }

}  // namespace

std::array<float, 4> angles_to_quaternion(float ax, float ay, float az) {
  const SinCos x = half_angle(ax);
  const SinCos y = half_angle(ay);
  const SinCos z = half_angle(az);
  // The zero components are products, not constants: -0 and NaN pass through.
  const Quaternion qx{x.sin, x.sin * 0.0f, x.sin * 0.0f, x.cos};
  const Quaternion qy{y.sin * 0.0f, y.sin, y.sin * 0.0f, y.cos};
  const Quaternion qz{z.sin * 0.0f, z.sin * 0.0f, z.sin, z.cos};
  const Quaternion q = hamilton(hamilton(qz, qy), qx);
  return {q.x, q.y, q.z, q.w};
}

}  // namespace orvane
