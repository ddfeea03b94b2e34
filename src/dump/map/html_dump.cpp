#include "html_dump.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base64.hpp"
#include "check_report.hpp"
#include "dump_format.hpp"
#include "instance_columns.hpp"
#include "level_check.hpp"
#include "map_instances.hpp"
#include "model_path.hpp"
#include "vorn_instances.hpp"

namespace orvane::dump {
namespace {

constexpr std::string_view kDataMarker = "<!--ORVANE-MAP-DATA-->";
constexpr std::string_view kLoadingMarker = "<!--ORVANE-MAP-LOADING-->";

// Text as HTML element content: the five characters that markup gives a
// meaning, as references.
std::string html_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "3,000,000 instances", "1 instance".
std::string instance_count(std::size_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits + (count == 1 ? " instance" : " instances");
}

// The instances of one file, column by column, as the page writes them.
class MapColumns {
 public:
  InstanceColumns instances;

  // Writes the page up to the end of its columns, its loading message naming
  // the file and its `shown_count` instances; the angles are shown when
  // every instance has them, and `more_meta` (JSON members, each after a
  // comma) ends the map-meta object. The caller may add its own columns, then
  // ends the page with write_end.
  void write_columns(std::string_view shown_path, std::string_view format, std::size_t shown_count,
                     std::string_view more_meta, DumpOutput& out) const;
  static void write_end(DumpOutput& out);

  // The whole page.
  // The whole page of a file, with what the check finds in it.
  void write(std::string_view shown_path, std::string_view format, DumpOutput& out);
};

// `text` as vorn-dump's text form shows it, without the quotes: control,
// bidirectional and default-ignorable characters, quotes and backslashes
// escaped, so that a name copied from the page is found in the dump.
std::string shown_text(std::string_view text) {
  const std::string quoted = quote_text(text);
  return quoted.substr(1, quoted.size() - 2);
}

// JSON text made safe inside an HTML script element: '<', '>' and '&', which
// stand only inside its strings, as \u escapes, so that nothing in it can
// close the element or open a comment.
std::string script_safe(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else {
      out += c;
    }
  }
  return out;
}

// A JSON string that is also safe inside an HTML script element.
std::string script_json_string(std::string_view text) { return script_safe(json_string(text)); }

// Writes a script element holding `count` values as base64 of their
// little-endian bytes, `width` bytes each of bits(i), in pieces that keep the
// buffer small.
template <class Bits>
void put_bits_column(std::string_view id, std::size_t count, std::size_t width, Bits bits, DumpOutput& out) {
  out.put(R"(<script type="application/octet-stream" id="map-)");
  out.put(id);
  out.put("\">");
  constexpr std::size_t kPieceValues = 12288;  // a multiple of 3, so no padding inside
  std::vector<std::byte> bytes;
  std::string text;
  for (std::size_t start = 0; start < count; start += kPieceValues) {
    bytes.clear();
    text.clear();
    for (std::size_t i = start; i < std::min(count, start + kPieceValues); ++i) {
      const std::uint32_t value = bits(i);
      for (std::size_t k = 0; k < width; ++k) bytes.push_back(static_cast<std::byte>(value >> (8 * k)));
    }
    append_base64(bytes, text);
    out.put(text);
  }
  out.put("</script>\n");
}

template <class T>
std::uint32_t bits_of(T value) {
  if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<std::uint32_t>(value);
  } else {
    return value;
  }
}

template <class T>
void put_column(std::string_view id, std::span<const T> values, std::size_t width, DumpOutput& out) {
  put_bits_column(id, values.size(), width, [&](std::size_t i) { return bits_of(values[i]); }, out);
}

template <class T>
void put_column(std::string_view id, const Column<T>& values, std::size_t width, DumpOutput& out) {
  put_bits_column(id, values.size(), width, [&](std::size_t i) { return bits_of(values[i]); }, out);
}

void MapColumns::write_columns(std::string_view shown_path, std::string_view format, std::size_t shown_count,
                               std::string_view more_meta, DumpOutput& out) const {
  // The first markup names the file while the browser reads the rest.
  const std::string_view page = map_view_template();
  const std::size_t loading = page.find(kLoadingMarker), data = page.find(kDataMarker);
  out.put(page.substr(0, loading));
  out.put(html_text(shown_text(shown_path)) + ", " + instance_count(shown_count));
  out.put(page.substr(loading + kLoadingMarker.size(), data - loading - kLoadingMarker.size()));

  const ModelTable& models = instances.models();
  const std::size_t model_bytes = models.size() <= 0x100       ? 1
                                  : models.size() <= 0x10000   ? 2
                                  : models.size() <= 0x1000000 ? 3
                                                               : 4;
  // Names as the page shows them; carried once each when every path is N/N_LOD0.vorn.
  bool named = true;
  for (std::uint32_t m = 0; m < models.size() && named; ++m) {
    named = model_name(shown_text(models.path(m))).has_value();
  }
  const bool angles = instances.has_angles();
  std::string meta = R"(<script type="application/json" id="map-meta">{"path":)";
  meta += script_json_string(shown_text(shown_path));
  meta += R"(,"format":")";
  meta += format;
  meta += R"(","count":)" + std::to_string(instances.size());
  meta += R"(,"modelBytes":)" + std::to_string(model_bytes);
  meta += instances.uniform_scale() ? R"(,"uniformScale":true)" : R"(,"uniformScale":false)";
  meta += angles ? R"(,"angles":true)" : R"(,"angles":false)";
  if (named) {
    // The page rebuilds each path from its name by the same rule, given here.
    const auto parts = model_path_parts("");
    meta += R"(,"models":"names","namePath":[)";
    meta += script_json_string(parts[1]) + "," + script_json_string(parts[3]) + "],";
  } else {
    meta += R"(,"models":"paths",)";
  }
  meta += R"("modelList":[)";
  out.put(meta);
  for (std::uint32_t m = 0; m < models.size(); ++m) {
    if (m != 0) out.put(",");
    const std::string text = shown_text(models.path(m));
    out.put(script_json_string(named ? model_name(text).value_or(text) : text));
  }
  out.put("]");
  out.put(more_meta);
  out.put("}</script>\n");

  put_column("position", instances.position_column(), 4, out);
  if (instances.rotation_from_angles()) {
    put_bits_column(
        "rotation", 4 * instances.size(), 4,
        [&, quaternion = std::array<float, 4>{}](std::size_t i) mutable {
          if (i % 4 == 0) quaternion = instances.rotation(i / 4);
          return bits_of(quaternion[i % 4]);
        },
        out);
  } else {
    put_column("rotation", instances.rotation_column(), 4, out);
  }
  put_column("scale", instances.scale_column(), 4, out);
  if (angles) put_column("angles", instances.angles_column(), 4, out);
  put_column("model", instances.model_column(), model_bytes, out);
}

void MapColumns::write(std::string_view shown_path, std::string_view format, DumpOutput& out) {
  instances.finish();
  const LevelCheck check = check_level(instances, {});
  write_columns(shown_path, format, instances.size(), script_safe(check_page_members(instances, check)), out);
  write_end(out);
}

void MapColumns::write_end(DumpOutput& out) {
  const std::string_view page = map_view_template();
  out.put(page.substr(page.find(kDataMarker) + kDataMarker.size()));
}

}  // namespace

void dump_vorn_html(skald::VornRecords&& records, std::string_view shown_path, DumpOutput& out) {
  MapColumns columns;
  // The columns grow as the bytes behind them are given back.
  for_each_vorn_instance(std::move(records), [&](const MprtEntry& instance) {
    columns.instances.add(instance.model_path, instance.position, instance.rotation, instance.scale);
  });
  columns.write(shown_path, "vorn", out);
}

skald::IoResult<void> dump_mprt_html(const MprtEntrySource& read, std::string_view shown_path,
                                     DumpOutput& out) {
  MapColumns columns;
  auto done = read([&](const MprtEntry& entry, const std::array<float, 3>& stored) {
    columns.instances.add_read_entry(entry, stored);
  });
  if (!done) return done;
  columns.write(shown_path, "mprt", out);
  return {};
}

void dump_mprt_html(const MprtFile& file, std::span<const float> angles, std::string_view shown_path,
                    DumpOutput& out) {
  MapColumns columns;
  std::size_t i = 0;
  for (const MprtEntry& entry : file.entries) {
    columns.instances.add(entry.model_path, entry.position, entry.rotation, entry.scale);
    if (3 * i + 3 <= angles.size())
      columns.instances.add_angles({angles[3 * i], angles[3 * i + 1], angles[3 * i + 2]});
    ++i;
  }
  columns.write(shown_path, "mprt", out);
}

void dump_diff_html(const MapDiff& diff, std::span<const MapInstance> new_instances, DumpOutput& out) {
  MapColumns columns;
  // The page numbers its models itself: each model of the diff's table
  // gets the number that its first row got.
  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::vector<std::uint32_t> page_model(diff.models.size(), kNone);
  const auto add = [&](const MapInstance& instance) {
    columns.instances.add(diff.models.path(instance.model), instance.position, instance.rotation,
                          instance.scale);
    page_model[instance.model] = columns.instances.model(columns.instances.size() - 1);
  };
  for (const MapInstance& instance : new_instances) add(instance);
  // The OLD side of each change in the rows after NEW's: the removed ones
  // first, so that the instances on the map are the rows before the others.
  const std::vector<InstanceChange>& changes = diff.instances.changes;
  std::vector<std::uint8_t> kinds;
  std::vector<std::uint32_t> new_index, old_index, old_row;
  kinds.reserve(changes.size());
  new_index.reserve(changes.size());
  old_index.reserve(changes.size());
  old_row.assign(changes.size(), kNone);
  auto row = static_cast<std::uint32_t>(new_instances.size());
  std::size_t removed = 0;
  for (bool removed_pass : {true, false}) {
    for (std::size_t c = 0; c < changes.size(); ++c) {
      const InstanceChange& change = changes[c];
      if (change.old_index == kNoIndex || (change.new_index == kNoIndex) != removed_pass) continue;
      add(diff.old_instances[change.old_index]);
      old_row[c] = row++;
    }
    if (removed_pass) removed = row - new_instances.size();
  }
  std::vector<float> sizes;
  for (const InstanceChange& change : changes) {
    if (const ChangeSize* size = diff.size(change); size != nullptr) {
      sizes.push_back(size->distance);
      sizes.insert(sizes.end(), size->offset.begin(), size->offset.end());
      sizes.push_back(size->angle);
      sizes.insert(sizes.end(), size->axis.begin(), size->axis.end());
      sizes.insert(sizes.end(), size->factor.begin(), size->factor.end());
    }
    kinds.push_back(change.kinds);
    new_index.push_back(change.new_index == kNoIndex ? kNone : static_cast<std::uint32_t>(change.new_index));
    old_index.push_back(change.old_index == kNoIndex ? kNone : static_cast<std::uint32_t>(change.old_index));
  }

  std::string meta = R"(,"diff":{"old":{"path":)";
  meta += script_json_string(shown_text(diff.old_side.shown_path));
  meta += R"(,"format":")" + std::string(diff.old_side.format);
  meta += R"(","count":)" + std::to_string(diff.old_side.count);
  meta += R"(},"newCount":)" + std::to_string(diff.new_side.count);
  meta += R"(,"removed":)" + std::to_string(removed);
  meta += R"(,"summary":{)";
  for (const auto& [name, value] : diff.summary.total.named()) {
    meta += "\"" + std::string(name) + "\":" + std::to_string(value) + ",";
  }
  meta += R"("changed":)" + std::to_string(diff.summary.total.changed) + "}";
  meta += R"(,"tolerance":)" + json_double(diff.options.tolerance) + R"(,"moveLimit":)" +
          (std::isfinite(diff.options.move_limit) ? json_double(diff.options.move_limit) : "null");
  meta += R"(,"withinTolerance":)" + std::to_string(diff.instances.within_tolerance);
  // Per model, as the text form lists them: its number, then its counts.
  meta += R"(,"models":[)";
  for (const ModelChangeCounts& model : diff.summary.models) {
    if (&model != diff.summary.models.data()) meta += ",";
    meta += "[" + std::to_string(page_model[model.model]);
    for (const auto& [name, value] : model.counts.named()) meta += "," + std::to_string(value);
    meta += "," + std::to_string(model.counts.changed) + "]";
  }
  meta += R"(],"rest":)";
  if (diff.rest) {
    meta += R"({"path":)" + script_json_string(shown_text(diff.rest->path)) + R"(,"reason":)" +
            script_json_string(shown_text(diff.rest->reason)) + "}";
  } else {
    meta += "null";
  }
  meta += "}";
  columns.write_columns(diff.new_side.shown_path, diff.new_side.format, diff.new_side.count, meta, out);
  put_column<std::uint8_t>("change-kinds", kinds, 1, out);
  put_column<std::uint32_t>("change-new", new_index, 4, out);
  put_column<std::uint32_t>("change-old", old_index, 4, out);
  put_column<std::uint32_t>("change-row", old_row, 4, out);
  put_column<float>("change-size", sizes, 4, out);
  MapColumns::write_end(out);
}

}  // namespace orvane::dump
