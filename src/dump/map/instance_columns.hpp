// The instances of one file held column by column, compactly: what the map
// page writes and what the check looks through.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "map_instances.hpp"
#include "mprt_file.hpp"

namespace orvane::dump {

// Values held in blocks of one size, so that a column grows without
// copying what it holds and holds at most one block unused.
template <class T>
class Column {
 public:
  void push_back(T value) {
    if (size_ % kBlock == 0) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
    blocks_.back()[size_ % kBlock] = value;
    ++size_;
  }
  T operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kBlock = 16384;
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

// The instances of one file in the order added. While every scale is
// uniform one value per instance is held; an MPRT entry added with its
// stored angles keeps those in place of its quaternion, which is computed
// again, the same function giving the same bits.
class InstanceColumns {
 public:
  void add(std::string_view model_path, const std::array<float, 3>& position,
           const std::array<float, 4>& rotation, const std::array<float, 3>& scale);

  // The three stored angles of the instance added last (MPRT only), shown
  // beside its quaternion.
  void add_angles(const std::array<float, 3>& angles);

  // An entry as the MPRT reader gives it, with the stored angles that its
  // quaternion is computed from. Not to be mixed with add().
  void add_read_entry(const MprtEntry& entry, const std::array<float, 3>& angles);

  // Gives back what only adding needs (the table that finds a model's
  // number), for columns that are complete.
  void finish() { models_.release_lookups(); }

  std::size_t size() const { return model_.size(); }
  std::array<float, 3> position(std::size_t i) const {
    return {position_[3 * i], position_[3 * i + 1], position_[3 * i + 2]};
  }
  std::array<float, 4> rotation(std::size_t i) const;
  std::array<float, 3> scale(std::size_t i) const;
  std::uint32_t model(std::size_t i) const { return model_[i]; }
  const ModelTable& models() const { return models_; }

  // True while every scale added has three equal values (by bits).
  bool uniform_scale() const { return uniform_; }
  // True when the quaternions are computed from the stored angles.
  bool rotation_from_angles() const { return rotation_from_angles_; }
  // True when every instance has its stored angles.
  bool has_angles() const { return angles_.size() != 0 && angles_.size() == position_.size(); }

  // The columns as held: x, y, z per instance; x, y, z, w per instance
  // (empty when computed from the angles); one value per instance while the
  // scales are uniform, else x, y, z; the stored angles.
  const Column<float>& position_column() const { return position_; }
  const Column<float>& rotation_column() const { return rotation_; }
  const Column<float>& scale_column() const { return scale_; }
  const Column<float>& angles_column() const { return angles_; }
  const Column<std::uint32_t>& model_column() const { return model_; }

 private:
  void add_scale(const std::array<float, 3>& scale);

  Column<float> position_, rotation_, scale_, angles_;
  bool rotation_from_angles_ = false;
  bool uniform_ = true;
  Column<std::uint32_t> model_;
  ModelTable models_;
};

}  // namespace orvane::dump
