// Two versions of a map compared: what the text and JSON forms of a diff
// show.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "instance_diff.hpp"
#include "map_instances.hpp"
#include "tree_rest.hpp"

namespace orvane::dump {

// One of the two files compared.
struct DiffSide {
  std::string_view shown_path;  // as the user gave it (UTF-8), not escaped
  std::string_view format;      // "vorn" or "mprt"
  std::span<const MapInstance> instances;
};

struct MapDiff {
  DiffSide old_side;
  DiffSide new_side;
  const ModelTable& models;  // that both sides were read with
  InstanceDiff instances;
  DiffSummary summary;
  std::optional<TreeDifference> rest;  // where the trees beyond their instances differ

  bool differs() const { return !instances.changes.empty() || rest.has_value(); }
};

}  // namespace orvane::dump
