/*
 * Turns the result of a level check into a text report, a JSON object or members for the map page.
 * All three get their findings from for_each_finding(), which settles the order and picks the
 * values that explain each one, so the forms differ only in spelling. The totals and per-kind
 * counts come ready made from LevelCheck. The page's list reuses the text form's lines and is cut
 * at a fixed length, while its counts stay complete.
 */
#include "check_report.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dump_format.hpp"

namespace orvane::dump {
namespace {

// One finding as both forms need it: its indices, its model, and its
// values by name (a vector of floats, a count, a length or a path).
struct Value {
  std::string_view name;
  // Holds the value when none of the optionals below is set. Exactly one of the four is meant per
  // Value, as the writers take the first they find.
  std::vector<float> floats;
  std::optional<double> number;
  std::optional<std::size_t> count;
  std::optional<std::string> path;
};

struct Shown {
  FindingKind kind;
  // Borrowed, for a single finding straight from the check's own list, so a Shown is good only
  // during the call it is passed to.
  std::span<const std::uint32_t> indices;
  std::uint32_t model;
  std::vector<Value> values;
};

Value vector_value(std::string_view name, std::span<const float> floats) {
  return {name, {floats.begin(), floats.end()}, {}, {}, {}};
}

bool finite(std::span<const float> values) {
  return std::ranges::all_of(values, [](float v) { return std::isfinite(v); });
}

// Calls `show` with every finding, in the order of the kinds.
void for_each_finding(const InstanceColumns& columns, const LevelCheck& check,
                      const std::function<void(const Shown&)>& show) {
  // Picks what a reader needs to see why the instance was reported, rather than its whole
  // transform each time.
  const auto instance_values = [&](FindingKind kind, std::uint32_t i) {
    const auto position = columns.position(i);
    const auto rotation = columns.rotation(i);
    const auto scale = columns.scale(i);
    std::vector<Value> values;
    switch (kind) {
      case FindingKind::not_finite:
        // Only the parts at fault are shown: a NaN in the position with a finite rotation and
        // scale gives the position alone.
        if (!finite(position)) values.push_back(vector_value("position", position));
        if (!finite(rotation)) values.push_back(vector_value("rotation", rotation));
        if (!finite(scale)) values.push_back(vector_value("scale", scale));
        break;
      case FindingKind::zero_scale:
      case FindingKind::negative_scale:
      case FindingKind::non_uniform_scale:
        values.push_back(vector_value("scale", scale));
        break;
      case FindingKind::rotation_not_unit: {
        double length = 0;
        // Summed in double because the square of a large float can overflow: 1e30 squared is 1e60,
        // far beyond a float's range.
        for (float v : rotation) length += static_cast<double>(v) * v;
        values.push_back(vector_value("rotation", rotation));
        values.push_back({"length", {}, std::sqrt(length), {}, {}});
        break;
      }
      case FindingKind::outlier:
      case FindingKind::stacked:
        values.push_back(vector_value("position", position));
        break;
      default:
        // Duplicates end up here. Their copies agree in the whole transform, so the first one's
        // values speak for the group.
        values.push_back(vector_value("position", position));
        values.push_back(vector_value("rotation", rotation));
        values.push_back(vector_value("scale", scale));
    }
    return values;
  };
  // The instances' findings by kind, each kind in index order.
  for (std::size_t k = 0; k < static_cast<std::size_t>(FindingKind::duplicate); ++k) {
    // This relies on the enum's order: the kinds found per instance come before duplicate. One
    // placed after it would still be counted but its findings would never be shown.
    const auto kind = static_cast<FindingKind>(k);
    for (const InstanceFinding& finding : check.instance_findings) {
      // The list is scanned once per kind, which groups the output while keeping the list's order
      // within a kind.
      if (finding.kind != kind) continue;
      show({kind, std::span(&finding.index, 1), columns.model(finding.index),
            instance_values(kind, finding.index)});
    }
  }
  for (const auto& [kind, groups] : {std::pair(FindingKind::duplicate, &check.duplicates),
                                     std::pair(FindingKind::stacked, &check.stacks)}) {
    for (std::size_t g = 0; g < groups->size(); ++g) {
      const auto indices = (*groups)[g];
      // The first index supplies model and values, so a group must never be empty.
      show({kind, indices, columns.model(indices[0]), instance_values(kind, indices[0])});
    }
  }
  // Shown in the order of the list, with no grouping here; the list itself has to be sorted by
  // kind for the report to be.
  for (const ModelFinding& finding : check.model_findings) {
    std::vector<Value> values{{"instances", {}, {}, finding.uses, {}}};
    // Both kinds carry a second path: for a case conflict another spelling used in the level, for
    // model_case the spelling found on disk.
    if (finding.kind == FindingKind::case_conflict) values.push_back({"also", {}, {}, {}, finding.other});
    if (finding.kind == FindingKind::model_case) values.push_back({"found", {}, {}, {}, finding.other});
    show({finding.kind, std::span(&finding.first, 1), finding.model, std::move(values)});
  }
}

// A bound of the box: most are a position's own float, spelt as such.
std::string bound_text(double value) {
  // Going to float and back shows whether the double holds exactly a float's value. The float 0.1
  // widened to double passes and gets the float spelling; the double 0.1 does not and keeps its
  // own.
  const auto single = static_cast<float>(value);
  return static_cast<double>(single) == value ? format_float(single) : format_double(value);
}
std::string bound_json(double value) {
  // The same test as in bound_text(), so both forms choose float or double spelling alike.
  const auto single = static_cast<float>(value);
  return static_cast<double>(single) == value ? json_float(single) : json_double(value);
}

std::string box_text(const LevelCheck& check) {
  std::string text;
  for (int axis = 0; axis < 3; ++axis) {
    // A box of 0 to 1 in x and 0 to 0 in y and z reads " (x 0 to 1, y 0 to 0, z 0 to 0)", with the
    // leading space that joins it to the kind's meaning.
    text += std::string(axis == 0 ? " (x " : ", ") +
            (axis == 1   ? "y "
             : axis == 2 ? "z "
                         : "") +
            bound_text(check.box[axis][0]) + " to " + bound_text(check.box[axis][1]);
  }
  return text + ")";
}

// A finding's line in the text form.
std::string finding_line(const InstanceColumns& columns, const Shown& finding) {
  std::string line(finding_kind_name(finding.kind));
  for (std::size_t k = 0; k < finding.indices.size(); ++k) {
    // A space parts the kind from the first index and commas join the rest, as in "duplicate 2,7".
    line += k == 0 ? ' ' : ',';
    line += std::to_string(finding.indices[k]);
  }
  line += " " + quote_text(columns.models().path(finding.model)) + ":";
  for (std::size_t v = 0; v < finding.values.size(); ++v) {
    const Value& value = finding.values[v];
    line += v == 0 ? " " : ", ";
    // A count is written without its name, as the unit already says it: "2 instances", not
    // "instances 2".
    if (value.count) {
      line += std::to_string(*value.count) + (*value.count == 1 ? " instance" : " instances");
      continue;
    }
    line += std::string(value.name) + " ";
    if (value.path) {
      line += quote_text(*value.path);
    } else if (value.number) {
      line += format_double(*value.number);
    } else {
      line += format_floats(value.floats);
    }
  }
  return line;
}

}  // namespace

void dump_check_text(const CheckedFile& file, const InstanceColumns& columns, const LevelCheck& check,
                     DumpOutput& out) {
  const std::size_t total = check.total();
  std::string text =
      escape_text(file.shown_path) + (file.format == "mprt" ? ": MPRT file, " : ": Vorn file, ") +
      std::to_string(check.instances) + (check.instances == 1 ? " instance, " : " instances, ") +
      (total == 0 ? std::string("no problems")
                  : std::to_string(total) + (total == 1 ? " problem" : " problems")) +
      "\n";
  for (std::size_t k = 0; k < kFindingKinds; ++k) {
    // Kinds without findings are left out here, whereas the JSON summary lists them with 0.
    if (check.counts[k] == 0) continue;
    const auto kind = static_cast<FindingKind>(k);
    text += "  " + std::to_string(check.counts[k]) + " " + std::string(finding_kind_name(kind)) + ": " +
            std::string(finding_kind_meaning(kind)) + (kind == FindingKind::outlier ? box_text(check) : "") +
            "\n";
  }
  out.put(text);
  // A level without problems is just the header line, with no blank line after it.
  if (total == 0) return;
  out.put("\n");
  for_each_finding(columns, check,
                   [&](const Shown& finding) { out.put(finding_line(columns, finding) + "\n"); });
}

void dump_check_json(const CheckedFile& file, const InstanceColumns& columns, const LevelCheck& check,
                     DumpOutput& out) {
  // The path is escaped by json_string(), but the format goes in as it is, so it must be a plain
  // word that needs no escaping.
  std::string text = R"({"path":)" + json_string(file.shown_path) + R"(,"format":")" +
                     std::string(file.format) + R"(","instances":)" + std::to_string(check.instances) +
                     R"(,"problems":)" + std::to_string(check.total()) + R"(,"box":[)";
  for (int axis = 0; axis < 3; ++axis) {
    text += std::string(axis == 0 ? "[" : ",[") + bound_json(check.box[axis][0]) + "," +
            bound_json(check.box[axis][1]) + "]";
  }
  text += R"(],"summary":{)";
  for (std::size_t k = 0; k < kFindingKinds; ++k) {
    // Every kind gets a key, even at 0, so a script can read any of them without testing for it.
    text += std::string(k == 0 ? "\"" : ",\"") + std::string(finding_kind_name(static_cast<FindingKind>(k))) +
            "\":" + std::to_string(check.counts[k]);
  }
  text += R"(},"findings":[)";
  // Put before the findings, and each finding is put as soon as it is built, so the report is
  // never held in memory as a whole.
  out.put(text);
  bool first = true;
  for_each_finding(columns, check, [&](const Shown& finding) {
    std::string item = std::string(first ? "" : ",") + R"({"kind":")" +
                       std::string(finding_kind_name(finding.kind)) + R"(","indices":[)";
    first = false;
    for (std::size_t k = 0; k < finding.indices.size(); ++k) {
      if (k != 0) item += ',';
      item += std::to_string(finding.indices[k]);
    }
    item += R"(],"model_path":)" + json_string(columns.models().path(finding.model)) + R"(,"values":{)";
    for (std::size_t v = 0; v < finding.values.size(); ++v) {
      const Value& value = finding.values[v];
      item += std::string(v == 0 ? "\"" : ",\"") + std::string(value.name) + "\":";
      // The order of these tests differs from finding_line(), which makes no difference as long as
      // a Value holds one kind of content.
      if (value.path) {
        item += json_string(*value.path);
      } else if (value.count) {
        item += std::to_string(*value.count);
      } else if (value.number) {
        item += json_double(*value.number);
      } else {
        item += json_floats(value.floats);
      }
    }
    // The first brace closes the values, the second the finding.
    out.put(item + "}}");
  });
  out.put("]}\n");
}

std::string check_page_members(const InstanceColumns& columns, const LevelCheck& check) {
  // Begins with a comma and leaves the enclosing object open: the caller must already have written
  // a member and must close the object.
  std::string text = R"(,"problems":{"total":)" + std::to_string(check.total()) + R"(,"counts":{)";
  bool first = true;
  for (std::size_t k = 0; k < kFindingKinds; ++k) {
    if (check.counts[k] == 0) continue;
    text += std::string(first ? "\"" : ",\"") + std::string(finding_kind_name(static_cast<FindingKind>(k))) +
            "\":" + std::to_string(check.counts[k]);
    first = false;
  }
  text += R"(},"list":[)";
  std::size_t listed = 0;
  for_each_finding(columns, check, [&](const Shown& finding) {
    // for_each_finding() cannot be stopped, so findings past the limit are visited and ignored.
    // With 1500 findings the list holds 1000 and the total still says 1500.
    if (listed == kPageFindings) return;
    text += std::string(listed++ == 0 ? "" : ",") + R"({"kind":")" +
            std::string(finding_kind_name(finding.kind)) + R"(","indices":[)";
    for (std::size_t k = 0; k < std::min(finding.indices.size(), kPageFindingIndices); ++k) {
      if (k != 0) text += ',';
      text += std::to_string(finding.indices[k]);
    }
    text += R"(],"line":)" + json_string(finding_line(columns, finding)) + "}";
  });
  return text + "]}";
}

}  // namespace orvane::dump
