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
  std::size_t count;            // of instances
};

struct MapDiff {
  DiffSide old_side;
  DiffSide new_side;
  const ModelTable& models;  // that both sides were read with
  std::span<const MapInstance> old_instances;
  DiffOptions options;     // that the instances were matched with
  InstanceDiff instances;  // holding the instances of NEW that a change names
  DiffSummary summary;
  std::optional<TreeDifference> rest;  // where the trees beyond their instances differ

  bool differs() const { return !instances.changes.empty() || rest.has_value(); }

  // The instances that `change` names, null on the side where it has none.
  const MapInstance* old_instance(const InstanceChange& change) const {
    return change.old_index == kNoIndex ? nullptr : &old_instances[change.old_index];
  }
  const MapInstance* new_instance(const InstanceChange& change) const {
    return change.new_index == kNoIndex ? nullptr : &instances.new_instance(change.new_index);
  }
  const ChangeSize* size(const InstanceChange& change) const { return instances.size(change); }
};

}  // namespace orvane::dump
