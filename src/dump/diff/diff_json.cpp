/*
 * Writes a finished diff as JSON text, piece by piece, to the output. The helpers each return one
 * fragment as a string, and dump_diff_json joins them in a fixed order: both sides, the options,
 * the summary, the models, the rest and then the changes. Nothing is compared or measured here;
 * the counts, pairs and sizes are read from the MapDiff.
 */
#include "diff_json.hpp"

#include <cmath>
#include <string>

#include "dump_format.hpp"

namespace orvane::dump {
namespace {

template <std::size_t N>
std::string json_vector(const std::array<float, N>& values) {
  return json_floats(values);
}

// A size as a JSON number; one that is not finite as the string the text
// form shows.
std::string json_size(float value) {
  // JSON has no NaN or infinity, so these go out quoted, as "nan" or "-inf", while a finite size
  // stays a bare number.
  return std::isfinite(value) ? size_text(value) : json_string(size_text(value));
}

// Unlike json_vector, this writes rounded sizes: six significant digits, as size_text gives them.
template <std::size_t N>
std::string json_size_vector(const std::array<float, N>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < N; ++i) {
    if (i != 0) text += ",";
    text += json_size(values[i]);
  }
  return text + "]";
}

// The members holding the sizes of the kinds that `kinds` holds, each
// after a comma.
std::string size_members(std::uint8_t kinds, const ChangeSize& size) {
  // `kinds` is a set of bits, so one change can add several groups: moved and rescaled gives
  // distance, offset and factor. The leading commas let the result follow "kinds" directly, and an
  // empty result needs no special case.
  std::string text;
  if ((kinds & kMoved) != 0)
    text += R"(,"distance":)" + json_size(size.distance) + R"(,"offset":)" + json_size_vector(size.offset);
  if ((kinds & kRotated) != 0)
    text += R"(,"angle":)" + json_size(size.angle) + R"(,"axis":)" + json_size_vector(size.axis);
  if ((kinds & kRescaled) != 0) text += R"(,"factor":)" + json_size_vector(size.factor);
  return text;
}

std::string side_json(const DiffSide& side) {
  return R"({"path":)" + json_string(side.shown_path) + R"(,"format":")" + std::string(side.format) +
         R"(","instances":)" + std::to_string(side.count) + "}";
}

// The counts as members of an object, without its braces.
std::string counts_members(const ChangeCounts& counts) {
  std::string text;
  for (const auto& [name, count] : counts.named()) {
    if (!text.empty()) text += ",";
    text += "\"" + std::string(name) + "\":" + std::to_string(count);
  }
  return text;
}

std::string instance_json(const ModelTable& models, const MapInstance* named, std::size_t index) {
  // On the side where an instance is missing, `index` means nothing and is not read.
  if (named == nullptr) return "null";
  const MapInstance& instance = *named;
  return R"({"index":)" + std::to_string(index) + R"(,"model_path":)" +
         json_string(models.path(instance.model)) + R"(,"position":)" + json_vector(instance.position) +
         R"(,"rotation":)" + json_vector(instance.rotation) + R"(,"scale":)" + json_vector(instance.scale) +
         "}";
}

}  // namespace

void dump_diff_json(const MapDiff& diff, DumpOutput& out) {
  out.put(R"({"old":)" + side_json(diff.old_side) + R"(,"new":)" + side_json(diff.new_side));
  out.put(diff.differs() ? R"(,"differs":true)" : R"(,"differs":false)");
  // An infinite move_limit stands for no limit and is written as null.
  out.put(R"(,"tolerance":)" + json_double(diff.options.tolerance) + R"(,"move_limit":)" +
          (std::isfinite(diff.options.move_limit) ? json_double(diff.options.move_limit) : "null"));
  // "changed" counts instances, not kinds, so it can be less than the sum of the kinds: one
  // instance both moved and rotated adds 1 to each of these but only 1 to "changed".
  out.put(R"(,"summary":{)" + counts_members(diff.summary.total) + R"(,"changed":)" +
          std::to_string(diff.summary.total.changed) + R"(,"within_tolerance":)" +
          std::to_string(diff.instances.within_tolerance) + R"(},"models":[)");
  bool first = true;
  for (const ModelChangeCounts& model : diff.summary.models) {
    out.put(first ? "" : ",");
    first = false;
    out.put(R"({"model_path":)" + json_string(diff.models.path(model.model)) + "," +
            counts_members(model.counts) + R"(,"changed":)" + std::to_string(model.counts.changed) + "}");
  }
  out.put(R"(],"rest":)");
  out.put(diff.rest ? R"({"path":)" + json_string(diff.rest->path) + R"(,"reason":)" +
                          json_string(diff.rest->reason) + "}"
                    : std::string("null"));
  out.put(R"(,"changes":[)");
  first = true;
  for (const InstanceChange& change : diff.instances.changes) {
    out.put(first ? "" : ",");
    first = false;
    std::string kinds;
    for (std::string_view name : change_kind_names(change.kinds)) {
      kinds += kinds.empty() ? "\"" : ",\"";
      kinds += std::string(name) + "\"";
    }
    // Null when the change has no sizes; the object then goes from "kinds" straight to "old".
    const ChangeSize* size = diff.size(change);
    out.put(R"({"kinds":[)" + kinds + "]" + (size != nullptr ? size_members(change.kinds, *size) : "") +
            R"(,"old":)" + instance_json(diff.models, diff.old_instance(change), change.old_index) +
            R"(,"new":)" + instance_json(diff.models, diff.new_instance(change), change.new_index) + "}");
  }
  out.put("]}\n");
}

}  // namespace orvane::dump
