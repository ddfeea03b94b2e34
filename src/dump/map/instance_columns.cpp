/*
 * Appends every instance to parallel columns and rebuilds single instances from them. Paths become
 * numbers through the model table. Two savings are undone on reading: one value stands for a
 * uniform scale, and stored angles may stand for a quaternion.
 */
#include "instance_columns.hpp"

#include <bit>

#include "rotation.hpp"

namespace orvane::dump {
namespace {

// Compares bits, so three NaNs of one pattern are uniform, while 0 beside -0 is not.
bool is_uniform(const std::array<float, 3>& scale) {
  const auto x = std::bit_cast<std::uint32_t>(scale[0]);
  return std::bit_cast<std::uint32_t>(scale[1]) == x && std::bit_cast<std::uint32_t>(scale[2]) == x;
}

}  // namespace

void InstanceColumns::add(std::string_view model_path, const std::array<float, 3>& position,
                          const std::array<float, 4>& rotation, const std::array<float, 3>& scale) {
  for (float value : position) position_.push_back(value);
  for (float value : rotation) rotation_.push_back(value);
  add_scale(scale);
  model_.push_back(models_.intern(model_path));
}

void InstanceColumns::add_angles(const std::array<float, 3>& angles) {
  for (float value : angles) angles_.push_back(value);
}

void InstanceColumns::add_read_entry(const MprtEntry& entry, const std::array<float, 3>& angles) {
  for (float value : entry.position) position_.push_back(value);
  add_scale(entry.scale);
  model_.push_back(models_.intern(entry.model_path));
  add_angles(angles);
  // Holds for the whole object: from here on rotation() reads only the angles, and rotation_ gets
  // nothing from this method.
  rotation_from_angles_ = true;
}

std::array<float, 4> InstanceColumns::rotation(std::size_t i) const {
  if (rotation_from_angles_)
    return angles_to_quaternion(angles_[3 * i], angles_[3 * i + 1], angles_[3 * i + 2]);
  return {rotation_[4 * i], rotation_[4 * i + 1], rotation_[4 * i + 2], rotation_[4 * i + 3]};
}

std::array<float, 3> InstanceColumns::scale(std::size_t i) const {
  if (uniform_) return {scale_[i], scale_[i], scale_[i]};
  return {scale_[3 * i], scale_[3 * i + 1], scale_[3 * i + 2]};
}

// One value per instance until an instance is not uniform.
void InstanceColumns::add_scale(const std::array<float, 3>& scale) {
  // The first scale that is not uniform widens all earlier ones: 2, 1 becomes 2, 2, 2, 1, 1, 1.
  // Nothing here turns uniform_ back on.
  if (uniform_ && !is_uniform(scale)) {
    Column<float> full;
    for (std::size_t i = 0; i < scale_.size(); ++i) {
      for (int k = 0; k < 3; ++k) full.push_back(scale_[i]);
    }
    scale_ = std::move(full);
    uniform_ = false;
  }
  if (uniform_) {
    scale_.push_back(scale[0]);
  } else {
    for (float value : scale) scale_.push_back(value);
  }
}

}  // namespace orvane::dump
