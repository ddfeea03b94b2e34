/*
 * Renders a MapDiff that is already computed as text and pushes it to a DumpOutput piece by piece.
 * dump_diff_text fixes the order of the sections and leaves out those with nothing to tell, while
 * put_change assembles one change as a whole line before handing it over. Pairing, counting and
 * measuring happened earlier: the code here only looks up instances, model paths and sizes through
 * the diff, and changes nothing in it.
 */
#include "diff_text.hpp"

#include <cmath>
#include <string>

#include "dump_format.hpp"

namespace orvane::dump {
namespace {

template <std::size_t N>
std::string vector_text(const std::array<float, N>& values) {
  return format_floats(values);
}

// Spells each component with size_text, as the distance and angle beside it are, where vector_text
// leaves the whole array to format_floats.
template <std::size_t N>
std::string size_vector_text(const std::array<float, N>& values) {
  std::string text = "(";
  for (std::size_t i = 0; i < N; ++i) {
    if (i != 0) text += ", ";
    text += size_text(values[i]);
  }
  return text + ")";
}

// "; moved 1.5 by (1.5, 0, 0), turned 30 degrees about (0, 1, 0), scaled by
// (1.25, 1.25, 1.25)": the sizes of the kinds that `kinds` holds.
std::string sizes_text(std::uint8_t kinds, const ChangeSize& size) {
  std::string text;
  // The first part brings the "; " that sets sizes off from the values before them, so with none
  // of the three kinds the result is empty and the line gains nothing.
  auto add = [&](const std::string& part) { text += (text.empty() ? "; " : ", ") + part; };
  if ((kinds & kMoved) != 0)
    add("moved " + size_text(size.distance) + " by " + size_vector_text(size.offset));
  if ((kinds & kRotated) != 0)
    add("turned " + size_text(size.angle) + " degrees about " + size_vector_text(size.axis));
  if ((kinds & kRescaled) != 0) add("scaled by " + size_vector_text(size.factor));
  return text;
}

std::string index_text(std::size_t index) { return index == kNoIndex ? "-" : std::to_string(index); }

void put_side(std::string_view label, const DiffSide& side, DumpOutput& out) {
  const std::size_t count = side.count;
  out.put(label);
  out.put(escape_text(side.shown_path));
  out.put(side.format == "mprt" ? ": MPRT file, " : ": Vorn file, ");
  out.put(std::to_string(count) + (count == 1 ? " instance\n" : " instances\n"));
}

// "3 unchanged, 1 moved, ...": every count, or with `nonzero` only those
// that are not 0, unchanged last.
std::string counts_text(const ChangeCounts& counts, bool nonzero) {
  std::string text;
  const auto named = counts.named();
  auto add = [&](const std::pair<std::string_view, std::size_t>& field) {
    if (nonzero && field.second == 0) return;
    if (!text.empty()) text += ", ";
    text += std::to_string(field.second) + " " + std::string(field.first);
  };
  // Slot 0 of named() is the unchanged count. With 4 unchanged and 1 moved, `nonzero` gives "1
  // moved, 4 unchanged"; the full form starts with "4 unchanged" and keeps the zeros.
  if (!nonzero) add(named[0]);
  for (std::size_t i = 1; i < named.size(); ++i) add(named[i]);
  if (nonzero) add(named[0]);
  return text;
}

void put_change(const MapDiff& diff, const InstanceChange& change, DumpOutput& out) {
  std::string line;
  for (std::string_view name : change_kind_names(change.kinds)) {
    if (!line.empty()) line += "+";
    line += name;
  }
  line += " " + index_text(change.old_index) + " -> " + index_text(change.new_index) + " ";
  const MapInstance* a = diff.old_instance(change);
  const MapInstance* b = diff.new_instance(change);
  // At least one side must exist here. A replaced change needs both, since its NEW model is read
  // through `b` unchecked; kinds_of sets that bit only for pairs.
  line += quote_text(diff.models.path((a != nullptr ? a : b)->model));
  if ((change.kinds & kReplaced) != 0) line += " -> " + quote_text(diff.models.path(b->model));
  line += ":";
  if (a == nullptr || b == nullptr) {
    const MapInstance& only = a != nullptr ? *a : *b;
    line += " position " + vector_text(only.position) + ", rotation " + vector_text(only.rotation) +
            ", scale " + vector_text(only.scale);
  } else {
    bool first = true;
    auto add = [&](std::string_view name, const std::string& from, const std::string& to) {
      line += first ? " " : ", ";
      first = false;
      line += std::string(name) + " " + from + " -> " + to;
    };
    // Instances of different models are paired only by equal position bits, so a replaced one has
    // not moved and a single position serves both sides. Clearing `first` makes a rotation or
    // scale that follows start with a comma.
    if ((change.kinds & kReplaced) != 0) {
      line += " position " + vector_text(b->position);
      first = false;
    }
    if ((change.kinds & kMoved) != 0) add("position", vector_text(a->position), vector_text(b->position));
    if ((change.kinds & kRotated) != 0) add("rotation", vector_text(a->rotation), vector_text(b->rotation));
    if ((change.kinds & kRescaled) != 0) add("scale", vector_text(a->scale), vector_text(b->scale));
    if (const ChangeSize* size = diff.size(change); size != nullptr) line += sizes_text(change.kinds, *size);
  }
  out.put(line + "\n");
}

}  // namespace

void dump_diff_text(const MapDiff& diff, DumpOutput& out) {
  put_side("old: ", diff.old_side, out);
  put_side("new: ", diff.new_side, out);
  out.put(counts_text(diff.summary.total, false) + "\n");
  // The instances within tolerance are already part of the unchanged total above, not an addition
  // to it.
  if (diff.options.tolerance > 0) {
    const std::size_t within = diff.instances.within_tolerance;
    out.put("tolerance " + format_double(diff.options.tolerance) +
            " (units, degrees, scale factor): " + std::to_string(within) +
            (within == 1 ? " instance" : " instances") + " within it counted as unchanged\n");
  }
  // An infinite limit rules out no pair, so it gets no line.
  if (std::isfinite(diff.options.move_limit))
    out.put("moves of at most " + format_double(diff.options.move_limit) + " units\n");
  if (!diff.summary.models.empty()) {
    out.put("\nby model, most changed first:\n");
    // A replaced instance counts under both its old and its new model, so these counts can add up
    // to more than the totals: one replacement shows as "1 replaced" twice.
    for (const ModelChangeCounts& model : diff.summary.models)
      out.put("  " + quote_text(diff.models.path(model.model)) + ": " + counts_text(model.counts, true) +
              "\n");
  }
  if (diff.rest) {
    out.put("\nthe rest of the trees differs");
    out.put(diff.rest->path.empty() ? ": " : " at " + diff.rest->path + ": ");
    out.put(diff.rest->reason + "\n");
  }
  if (!diff.instances.changes.empty()) {
    out.put("\n");
    // Changes are printed in the order the diff holds them, so any sorting, such as sort_by_size,
    // has to come before this call.
    for (const InstanceChange& change : diff.instances.changes) put_change(diff, change, out);
  }
}

}  // namespace orvane::dump
