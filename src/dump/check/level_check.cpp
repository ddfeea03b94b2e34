/*
 * Gathers a level's findings into one LevelCheck: faults of single instances, groups of copies and
 * stacks, and faults of the models' paths. check_level first measures the level's box and counts
 * the uneven scales, because check_instance judges each instance against both. Copies and stacks
 * come from their own searches, and check_models then works on the table of models, not on the
 * instances one by one. The counts are tallied last, from the finished lists. The two tables of
 * texts at the end are indexed by FindingKind.
 */
#include "level_check.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <tuple>

#include "instance_copies.hpp"
#include "keyed_hash.hpp"
#include "model_path.hpp"
#include "skald/control_characters.hpp"
#include "skald/unicode_lower.hpp"
#include "skald/utf8.hpp"

namespace orvane::dump {
namespace {

// Scales are judged uniform-only when at most this share of the finite
// ones is not: a level built with stretched instances is left alone.
constexpr double kNonUniformShare = 0.1;
// How far a quaternion's length may be from 1: the conversion's are within
// a few units in the last place.
constexpr double kUnitTolerance = 1e-3;

bool finite(std::span<const float> values) {
  return std::ranges::all_of(values, [](float v) { return std::isfinite(v); });
}

// The stacks that are not all copies of their first instance.
IndexGroups without_copies(const InstanceColumns& columns, const IndexGroups& stacks) {
  IndexGroups kept;
  for (std::size_t g = 0; g < stacks.size(); ++g) {
    const auto members = stacks[g];
    // Comparing with the first member is enough, since equality of bits is transitive. One member
    // that differs keeps the whole stack, its exact copies included.
    if (std::ranges::all_of(members, [&](std::uint32_t i) { return are_copies(columns, members[0], i); }))
      continue;
    kept.indices.insert(kept.indices.end(), members.begin(), members.end());
    // Ends are running totals: kept stacks of 3 and 2 members give ends 3 and 5.
    kept.ends.push_back(static_cast<std::uint32_t>(kept.indices.size()));
  }
  return kept;
}

// The level's box on one axis, from `values` (reordered).
std::array<double, 2> axis_box(std::vector<float>& values) {
  // With no values, size() - 1 below would wrap around. The box {0, 0} then judges nothing, as no
  // instance has a finite position.
  if (values.empty()) return {0, 0};
  // The percentiles as the map page takes them, sorted[round(p * (n - 1))].
  auto at = [&](double share) {
    // For 101 values the two shares give k = 1 and k = 99. Up to 50 values they give the least and
    // the greatest, so such a small level has no outliers.
    const auto k = static_cast<std::size_t>(std::floor(share * static_cast<double>(values.size() - 1) + 0.5));
    // Puts the k-th smallest value in its place without a full sort. The values are only
    // reordered, so the second call still finds the right one. They must hold no NaN, which has no
    // order.
    std::ranges::nth_element(values, values.begin() + static_cast<std::ptrdiff_t>(k));
    return static_cast<double>(values[k]);
  };
  const double low = at(0.01), high = at(0.99);
  // Percentiles of 0 and 100 give a margin of 25 and so limits of -25 and 125. A greatest value of
  // 110 draws the upper limit in to 110; one of 500 leaves it at 125 and lies outside.
  const double margin = (high - low) / 4;
  const auto [least, most] = std::ranges::minmax(values);
  return {std::max<double>(least, low - margin), std::min<double>(most, high + margin)};
}

std::array<std::array<double, 2>, 3> level_box(const InstanceColumns& columns) {
  std::array<std::array<double, 2>, 3> box;
  std::vector<float> values;
  values.reserve(columns.size());
  for (int axis = 0; axis < 3; ++axis) {
    values.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const auto p = columns.position(i);
      // A position with one component that is not finite is left out on all three axes, just as
      // check_instance does not look for outliers among such positions.
      if (finite(p)) values.push_back(p[axis]);
    }
    box[axis] = axis_box(values);
  }
  return box;
}

// The findings of one instance, in kind order.
void check_instance(const InstanceColumns& columns, std::uint32_t i, bool judge_uniform,
                    const std::array<std::array<double, 2>, 3>& box, std::vector<InstanceFinding>& out) {
  const auto position = columns.position(i);
  const auto rotation = columns.rotation(i);
  const auto scale = columns.scale(i);
  if (!finite(position) || !finite(rotation) || !finite(scale)) out.push_back({i, FindingKind::not_finite});
  // Position, rotation and scale are each judged when their own values are finite, so a NaN in the
  // scale does not hide a bad rotation. One instance can have several findings.
  if (finite(scale)) {
    // Negative zero equals 0, so it is found here and not as a negative scale. A scale of {0, -1,
    // 1} gives both findings.
    if (std::ranges::any_of(scale, [](float v) { return v == 0; }))
      out.push_back({i, FindingKind::zero_scale});
    if (std::ranges::any_of(scale, [](float v) { return v < 0; })) {
      out.push_back({i, FindingKind::negative_scale});
    }
    // The comparison is exact: a difference in the last bit makes a scale non-uniform.
    if (judge_uniform && (scale[0] != scale[1] || scale[0] != scale[2])) {
      out.push_back({i, FindingKind::non_uniform_scale});
    }
  }
  if (finite(rotation)) {
    // Summed in double, where the square of even the largest float does not overflow. A rotation
    // of all zeros has length 0 and is reported.
    double length = 0;
    for (float v : rotation) length += static_cast<double>(v) * v;
    if (std::abs(std::sqrt(length) - 1) > kUnitTolerance) out.push_back({i, FindingKind::rotation_not_unit});
  }
  if (finite(position)) {
    for (int axis = 0; axis < 3; ++axis) {
      // The limits themselves are inside. The break keeps an instance that is out on several axes
      // to one outlier finding.
      if (position[axis] < box[axis][0] || position[axis] > box[axis][1]) {
        out.push_back({i, FindingKind::outlier});
        break;
      }
    }
  }
}

bool has_hidden_characters(std::string_view path) {
  while (!path.empty()) {
    // Invalid bytes are stepped over, not reported here. The loop ends only if decoded.length is
    // at least 1 for them too.
    const skald::Utf8Decoded decoded = skald::decode_utf8(path);
    if (decoded.valid && skald::is_control_character(decoded.code_point)) return true;
    path.remove_prefix(decoded.length);
  }
  return false;
}

bool has_parent_step(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find_first_of("/\\", start);
    // A whole piece between separators must be "..": "a/../b" and "a/.." match, "a..b" does not.
    // Both kinds of slash separate, whatever the platform.
    if (path.substr(start, end == std::string_view::npos ? end : end - start) == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool is_empty_name(std::string_view path) { return path.empty() || model_name(path) == std::string_view(); }
bool is_absolute(std::string_view path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }
bool has_drive_letter(std::string_view path) {
  // The colon is enough, with no slash after it: "c:tree" counts as well as "c:/tree".
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The findings of the models' paths, by kind then model.
void check_models(const InstanceColumns& columns, const CheckOptions& options, LevelCheck& check) {
  const ModelTable& models = columns.models();
  const auto model_count = static_cast<std::uint32_t>(models.size());
  std::vector<std::uint32_t> uses(model_count, 0), first(model_count, 0);
  // Walking backwards makes the last write to first[m] the smallest index. For models 5, 3, 5,
  // first[5] is set to 2 and then to 0. A model without instances keeps 0 for both numbers.
  for (std::size_t i = columns.size(); i-- > 0;) {
    ++uses[columns.model(i)];
    first[columns.model(i)] = static_cast<std::uint32_t>(i);
  }
  // One list for each kind, so that the loops below can go model by model while the result is
  // ordered by kind.
  std::vector<std::vector<ModelFinding>> by_kind(kFindingKinds);
  auto add = [&](FindingKind kind, std::uint32_t m, std::string other = {}) {
    by_kind[static_cast<std::size_t>(kind)].push_back({kind, m, first[m], uses[m], std::move(other)});
  };

  // Paths equal once lower-cased, each with the first used of the others:
  // sorted by a hash of the lower-cased path, which only those of one hash
  // are lower-cased again to be told apart by.
  const HashKey key = HashKey::random();
  std::vector<std::pair<std::uint64_t, std::uint32_t>> hashed(model_count);
  for (std::uint32_t m = 0; m < model_count; ++m) {
    hashed[m] = {keyed_hash(skald::lower_case(models.path(m)), key), m};
  }
  std::ranges::sort(hashed);
  std::vector<std::pair<std::string, std::uint32_t>> alike;
  for (std::size_t k = 0; k < hashed.size();) {
    std::size_t end = k + 1;
    while (end < hashed.size() && hashed[end].first == hashed[k].first) ++end;
    // Equal lower-cased paths have equal hashes under the one key, so a hash that occurs once
    // cannot hide a conflict. Different paths that share a hash are parted by the sort of `alike`.
    if (end - k >= 2) {
      alike.clear();
      for (std::size_t j = k; j < end; ++j) {
        alike.emplace_back(skald::lower_case(models.path(hashed[j].second)), hashed[j].second);
      }
      std::ranges::sort(alike);
      for (std::size_t a = 0; a < alike.size();) {
        std::size_t b = a + 1;
        while (b < alike.size() && alike[b].first == alike[a].first) ++b;
        for (std::size_t j = a; b - a >= 2 && j < b; ++j) {
          // Within a run of equal paths the models ascend. For models 2, 5 and 9, model 2 names 5,
          // while 5 and 9 name 2. The test b - a >= 2 ensures that a + 1 is still in the run.
          const std::uint32_t other = alike[j == a ? a + 1 : a].second;
          add(FindingKind::case_conflict, alike[j].second, std::string(models.path(other)));
        }
        a = b;
      }
    }
    k = end;
  }
  hashed = {};

  for (std::uint32_t m = 0; m < model_count; ++m) {
    const std::string_view path = models.path(m);
    if (has_hidden_characters(path)) add(FindingKind::hidden_characters, m);
    if (path.find('\\') != std::string_view::npos) add(FindingKind::backslash, m);
    if (has_parent_step(path)) add(FindingKind::parent_step, m);
    // An empty name makes the path "/_LOD0.vorn": named once, as empty.
    const bool empty = is_empty_name(path);
    if (is_absolute(path) && !empty) add(FindingKind::absolute_path, m);
    if (has_drive_letter(path)) add(FindingKind::drive_letter, m);
    if (empty) add(FindingKind::empty_name, m);
    // Each path that cannot be looked up already has a finding from the tests above, so skipping
    // it loses nothing. Hidden characters do not prevent the look-up.
    if (options.model_files == nullptr || path_cannot_be_looked_up(path)) continue;
    ModelFile file = options.model_files->look_up(path);
    if (file.state == ModelFile::State::missing) add(FindingKind::missing_model, m);
    if (file.state == ModelFile::State::other_case) add(FindingKind::model_case, m, std::move(file.found));
  }
  for (auto& findings : by_kind) {
    // Case conflicts were added in the order of their hashes, which changes with the random key;
    // sorting by model makes the result the same on every run. A model occurs at most once in each
    // list, so there are no ties.
    std::ranges::sort(findings, {}, &ModelFinding::model);
    for (ModelFinding& finding : findings) check.model_findings.push_back(std::move(finding));
  }
}

}  // namespace

std::string_view finding_kind_name(FindingKind kind) {
  // The order must be that of the FindingKind values, here and in kMeanings. A text too few would
  // still compile and leave an empty one at the end.
  static constexpr std::array<std::string_view, kFindingKinds> kNames = {
      "not-finite",    "zero-scale",  "negative-scale", "non-uniform-scale", "rotation-not-unit",
      "outlier",       "duplicate",   "stacked",        "case-conflict",     "hidden-characters",
      "backslash",     "parent-step", "absolute-path",  "drive-letter",      "empty-name",
      "missing-model", "model-case"};
  return kNames[static_cast<std::size_t>(kind)];
}

std::string_view finding_kind_meaning(FindingKind kind) {
  static constexpr std::array<std::string_view, kFindingKinds> kMeanings = {
      "a position, rotation or scale that is not a finite number",
      "a scale of zero",
      "a negative scale",
      "a scale that is not uniform where nearly all are",
      "a rotation far from unit length",
      "far outside the level",
      "exact copies at one place",
      "instances of one model closer than the stack distance",
      "model paths that differ only in letter case, one file on Windows",
      "invisible, direction-changing or control characters in a model path",
      "a backslash in a model path",
      "a .. step in a model path",
      "an absolute model path",
      "a drive letter in a model path",
      "an empty model name",
      "a model file missing",
      "a model file present only with other letter case, found on Windows, missing on Linux"};
  return kMeanings[static_cast<std::size_t>(kind)];
}

// Duplicates and stacks enter the total by group, not by instance.
std::size_t LevelCheck::total() const { return std::reduce(counts.begin(), counts.end(), std::size_t{0}); }

// Each test here must also give a finding in check_models, which relies on that when it skips the
// look-up.
bool path_cannot_be_looked_up(std::string_view path) {
  return path.find('\\') != std::string_view::npos || has_parent_step(path) || is_absolute(path) ||
         has_drive_letter(path) || is_empty_name(path);
}

LevelCheck check_level(const InstanceColumns& columns, const CheckOptions& options) {
  LevelCheck check;
  const auto count = static_cast<std::uint32_t>(columns.size());
  check.instances = count;
  check.box = level_box(columns);
  // Non-uniform scales are findings only when few: counted first.
  std::size_t finite_scales = 0, non_uniform = 0;
  // When this is skipped both counts stay 0, and judge_uniform below is true.
  if (!columns.uniform_scale()) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto scale = columns.scale(i);
      if (!finite(scale)) continue;
      ++finite_scales;
      if (scale[0] != scale[1] || scale[0] != scale[2]) ++non_uniform;
    }
  }
  // Of 1000 finite scales, 100 non-uniform ones are each reported, but 101 are taken as the
  // level's style and none is.
  const bool judge_uniform =
      static_cast<double>(non_uniform) <= kNonUniformShare * static_cast<double>(finite_scales);
  for (std::uint32_t i = 0; i < count; ++i)
    check_instance(columns, i, judge_uniform, check.box, check.instance_findings);
  check.duplicates = find_copies(columns);
  // Without a stack distance the stacks stay empty. The distance is passed on as given, so it must
  // meet what find_stacks requires.
  if (options.stack_distance)
    check.stacks = without_copies(columns, find_stacks(columns, *options.stack_distance));
  check_models(columns, options, check);

  for (const InstanceFinding& finding : check.instance_findings)
    ++check.counts[static_cast<std::size_t>(finding.kind)];
  // Three copies at one place count once. Neither list of findings holds these two kinds, so the
  // assignments overwrite no tally.
  check.counts[static_cast<std::size_t>(FindingKind::duplicate)] = check.duplicates.size();
  check.counts[static_cast<std::size_t>(FindingKind::stacked)] = check.stacks.size();
  for (const ModelFinding& finding : check.model_findings)
    ++check.counts[static_cast<std::size_t>(finding.kind)];
  return check;
}

}  // namespace orvane::dump
