#include "change_size.hpp"

#include <charconv>
#include <cmath>
#include <numbers>

namespace orvane::dump {

ChangeSize change_size(const MapInstance& a, const MapInstance& b) {
  ChangeSize size;
  double squared = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const double d = static_cast<double>(b.position[k]) - a.position[k];
    size.offset[k] = static_cast<float>(d);
    squared += d * d;
  }
  size.distance = static_cast<float>(std::sqrt(squared));

  // d = b · conj(a), in (x, y, z, w); its angle needs no unit quaternions,
  // since atan2 takes the ratio of the vector part to the scalar.
  const auto& p = b.rotation;
  const auto& q = a.rotation;
  const double qx = -static_cast<double>(q[0]);
  const double qy = -static_cast<double>(q[1]);
  const double qz = -static_cast<double>(q[2]);
  const double qw = q[3];
  const double px = p[0], py = p[1], pz = p[2], pw = p[3];
  double x = pw * qx + px * qw + py * qz - pz * qy;
  double y = pw * qy - px * qz + py * qw + pz * qx;
  double z = pw * qz + px * qy - py * qx + pz * qw;
  double w = pw * qw - px * qx - py * qy - pz * qz;
  // q and -q are one rotation: the shorter way round has w >= 0.
  if (std::signbit(w)) {
    x = -x;
    y = -y;
    z = -z;
    w = -w;
  }
  const double length = std::sqrt(x * x + y * y + z * z);
  size.angle = static_cast<float>(2 * std::atan2(length, w) * (180 / std::numbers::pi));
  if (length > 0 && std::isfinite(length)) {
    size.axis = {static_cast<float>(x / length), static_cast<float>(y / length),
                 static_cast<float>(z / length)};
  }

  for (std::size_t k = 0; k < 3; ++k)
    size.factor[k] = static_cast<float>(static_cast<double>(b.scale[k]) / a.scale[k]);
  return size;
}

std::string size_text(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[32];
  const auto end =
      std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general, 6).ptr;
  return {text, end};
}

}  // namespace orvane::dump
