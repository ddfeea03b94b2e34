// What is wrong in the content of a level that reads without error: values
// an engine cannot place, copies of one instance, and model names that load
// nothing or load something else on another system.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance_columns.hpp"
#include "instance_stacks.hpp"
#include "model_files.hpp"

namespace orvane::dump {

// The kinds of finding, in the order they are reported.
enum class FindingKind : std::uint8_t {
  // Of one instance.
  not_finite,         // a position, rotation or scale holds a NaN or an infinity
  zero_scale,         // a scale holds a zero
  negative_scale,     // a scale holds a negative value
  non_uniform_scale,  // x, y and z differ where nearly every other scale is uniform
  rotation_not_unit,  // the quaternion's length is far from 1
  outlier,            // the position lies outside the level's box (LevelCheck::box)
  // Of a group of instances.
  duplicate,  // same model, position, rotation and scale, bit for bit
  stacked,    // same model, linked by distances below the stack distance
  // Of a model path, with how many instances use it.
  case_conflict,  // another path differs from it only in letter case
  hidden_characters,
  backslash,
  parent_step,    // a ".." step
  absolute_path,  // starts with a slash or a backslash
  drive_letter,   // starts with a letter and a colon
  empty_name,     // the path, or the N of N/N_LOD0.vorn, is empty
  // Of a model looked up under a folder.
  missing_model,
  model_case,  // found only with other letter case
};
inline constexpr std::size_t kFindingKinds = static_cast<std::size_t>(FindingKind::model_case) + 1;

// The name of `kind` in both outputs, as "not-finite".
std::string_view finding_kind_name(FindingKind kind);
// What a finding of `kind` means, for the summary.
std::string_view finding_kind_meaning(FindingKind kind);

struct InstanceFinding {
  std::uint32_t index;
  FindingKind kind;
};

struct ModelFinding {
  FindingKind kind;
  std::uint32_t model;
  std::uint32_t first;  // the first instance that uses it
  std::uint32_t uses;   // how many instances do
  // case_conflict: the path first used of those it clashes with;
  // model_case: the path found.
  std::string other;
};

struct LevelCheck {
  std::size_t instances = 0;
  std::vector<InstanceFinding> instance_findings;  // by index, then kind
  IndexGroups duplicates;
  IndexGroups stacks;                        // only those not all copies of one instance
  std::vector<ModelFinding> model_findings;  // by kind, then model
  // The level's box, x, y and z from..to: on each axis the 1st to the 99th
  // percentile of the finite positions, widened by a quarter of that span
  // on each side and kept within the positions' range.
  std::array<std::array<double, 2>, 3> box{};
  std::array<std::size_t, kFindingKinds> counts{};  // findings of each kind

  std::size_t total() const;
};

struct CheckOptions {
  std::optional<double> stack_distance;  // no stack search when absent
  ModelFiles* model_files = nullptr;     // models not looked up when null
};

// Checks the instances of `columns`. Requires: columns.size() < 2^32, and a
// stack distance as find_stacks requires it.
LevelCheck check_level(const InstanceColumns& columns, const CheckOptions& options);

// True for a path that names nothing under a folder as it stands: one with
// a backslash, a ".." step, an absolute path, a drive letter or empty.
bool path_cannot_be_looked_up(std::string_view path);

}  // namespace orvane::dump
