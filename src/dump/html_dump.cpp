#include "html_dump.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base64.hpp"
#include "dump_format.hpp"
#include "model_path.hpp"
#include "vorn_instances.hpp"

namespace orvane::dump {
namespace {

constexpr std::string_view kDataMarker = "<!--ORVANE-MAP-DATA-->";

// The instances of one file, column by column, as the page reads them.
class MapColumns {
 public:
  void add(std::string_view model_path, const std::array<float, 3>& position,
           const std::array<float, 4>& rotation, const std::array<float, 3>& scale) {
    position_.insert(position_.end(), position.begin(), position.end());
    rotation_.insert(rotation_.end(), rotation.begin(), rotation.end());
    scale_.insert(scale_.end(), scale.begin(), scale.end());
    const auto [at, added] = model_index_.try_emplace(std::string(model_path), models_.size());
    if (added) models_.push_back(&at->first);
    model_.push_back(at->second);
  }

  // Writes the page up to the end of its columns; `angles` (MPRT only) are
  // shown beside the quaternions, and `more_meta` (JSON members, each after a
  // comma) ends the map-meta object. The caller may add its own columns, then
  // ends the page with write_end.
  void write_columns(std::string_view shown_path, std::string_view format, std::span<const float> angles,
                     std::string_view more_meta, DumpOutput& out) const;
  static void write_end(DumpOutput& out);

  // The whole page.
  void write(std::string_view shown_path, std::string_view format, std::span<const float> angles,
             DumpOutput& out) const {
    write_columns(shown_path, format, angles, {}, out);
    write_end(out);
  }

 private:
  bool uniform_scale() const {
    for (std::size_t i = 0; i < scale_.size(); i += 3) {
      const auto x = std::bit_cast<std::uint32_t>(scale_[i]);
      if (std::bit_cast<std::uint32_t>(scale_[i + 1]) != x ||
          std::bit_cast<std::uint32_t>(scale_[i + 2]) != x)
        return false;
    }
    return true;
  }

  std::vector<float> position_, rotation_, scale_;
  std::vector<std::uint32_t> model_;
  // Model paths once each, numbered in order of first use. The map's nodes
  // never move, so the pointers into it stay valid.
  std::unordered_map<std::string, std::uint32_t> model_index_;
  std::vector<const std::string*> models_;
};

// `text` as vorn-dump's text form shows it, without the quotes: control,
// bidirectional and default-ignorable characters, quotes and backslashes
// escaped, so that a name copied from the page is found in the dump.
std::string shown_text(std::string_view text) {
  const std::string quoted = quote_text(text);
  return quoted.substr(1, quoted.size() - 2);
}

// A JSON string that is also safe inside an HTML script element: nothing in
// it can close the element or open a comment.
std::string script_json_string(std::string_view text) {
  const std::string json = json_string(text);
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

// Writes a script element holding `values` as base64 of their little-endian
// bytes, `width` bytes each, in pieces that keep the buffer small.
template <class T>
void put_column(std::string_view id, std::span<const T> values, std::size_t width, DumpOutput& out) {
  out.put(R"(<script type="application/octet-stream" id="map-)");
  out.put(id);
  out.put("\">");
  constexpr std::size_t kPieceValues = 12288;  // a multiple of 3, so no padding inside
  std::vector<std::byte> bytes;
  std::string text;
  for (std::size_t start = 0; start < values.size(); start += kPieceValues) {
    bytes.clear();
    text.clear();
    for (const T& value : values.subspan(start, std::min(kPieceValues, values.size() - start))) {
      std::uint32_t bits;
      if constexpr (std::is_same_v<T, float>) {
        bits = std::bit_cast<std::uint32_t>(value);
      } else {
        bits = value;
      }
      for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<std::byte>(bits >> (8 * i)));
    }
    append_base64(bytes, text);
    out.put(text);
  }
  out.put("</script>\n");
}

void MapColumns::write_columns(std::string_view shown_path, std::string_view format,
                               std::span<const float> angles, std::string_view more_meta,
                               DumpOutput& out) const {
  const std::string_view page = map_view_template();
  out.put(page.substr(0, page.find(kDataMarker)));

  const std::size_t model_bytes = models_.size() <= 0x100       ? 1
                                  : models_.size() <= 0x10000   ? 2
                                  : models_.size() <= 0x1000000 ? 3
                                                                : 4;
  // Names as the page shows them; carried once each when every path is N/N_LOD0.vorn.
  std::vector<std::string> shown;
  shown.reserve(models_.size());
  for (const std::string* path : models_) shown.push_back(shown_text(*path));
  const bool named = std::ranges::all_of(shown, [](const std::string& text) { return model_name(text).has_value(); });
  const bool uniform = uniform_scale();
  std::string meta = R"(<script type="application/json" id="map-meta">{"path":)";
  meta += script_json_string(shown_text(shown_path));
  meta += R"(,"format":")";
  meta += format;
  meta += R"(","count":)" + std::to_string(model_.size());
  meta += R"(,"modelBytes":)" + std::to_string(model_bytes);
  meta += uniform ? R"(,"uniformScale":true)" : R"(,"uniformScale":false)";
  meta += angles.empty() ? R"(,"angles":false)" : R"(,"angles":true)";
  meta += named ? R"(,"models":"names",)" : R"(,"models":"paths",)";
  meta += R"("modelList":[)";
  out.put(meta);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i != 0) out.put(",");
    const std::string_view text = shown[i];
    out.put(script_json_string(named ? model_name(text).value_or(text) : text));
  }
  out.put("]");
  out.put(more_meta);
  out.put("}</script>\n");

  put_column<float>("position", position_, 4, out);
  put_column<float>("rotation", rotation_, 4, out);
  if (uniform) {
    std::vector<float> single;
    single.reserve(scale_.size() / 3);
    for (std::size_t i = 0; i < scale_.size(); i += 3) single.push_back(scale_[i]);
    put_column<float>("scale", single, 4, out);
  } else {
    put_column<float>("scale", scale_, 4, out);
  }
  if (!angles.empty()) put_column<float>("angles", angles, 4, out);
  put_column<std::uint32_t>("model", model_, model_bytes, out);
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
    columns.add(instance.model_path, instance.position, instance.rotation, instance.scale);
  });
  columns.write(shown_path, "vorn", {}, out);
}

skald::IoResult<void> dump_mprt_html(const MprtEntrySource& read, std::string_view shown_path,
                                     DumpOutput& out) {
  MapColumns columns;
  std::vector<float> angles;
  auto done = read([&](const MprtEntry& entry, const std::array<float, 3>& stored) {
    columns.add(entry.model_path, entry.position, entry.rotation, entry.scale);
    angles.insert(angles.end(), stored.begin(), stored.end());
  });
  if (!done) return done;
  columns.write(shown_path, "mprt", angles, out);
  return {};
}

void dump_mprt_html(const MprtFile& file, std::span<const float> angles, std::string_view shown_path,
                    DumpOutput& out) {
  MapColumns columns;
  for (const MprtEntry& entry : file.entries)
    columns.add(entry.model_path, entry.position, entry.rotation, entry.scale);
  columns.write(shown_path, "mprt", angles, out);
}

void dump_diff_html(const MapDiff& diff, DumpOutput& out) {
  MapColumns columns;
  const auto add = [&](const MapInstance& instance) {
    columns.add(diff.models.path(instance.model), instance.position, instance.rotation, instance.scale);
  };
  for (const MapInstance& instance : diff.new_side.instances) add(instance);
  // The OLD side of each change in the rows after NEW's: the removed ones
  // first, so that the instances on the map are the rows before the others.
  const std::vector<InstanceChange>& changes = diff.instances.changes;
  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::vector<std::uint8_t> kinds;
  std::vector<std::uint32_t> new_index, old_index, old_row;
  kinds.reserve(changes.size());
  new_index.reserve(changes.size());
  old_index.reserve(changes.size());
  old_row.assign(changes.size(), kNone);
  auto row = static_cast<std::uint32_t>(diff.new_side.instances.size());
  std::size_t removed = 0;
  for (bool removed_pass : {true, false}) {
    for (std::size_t c = 0; c < changes.size(); ++c) {
      const InstanceChange& change = changes[c];
      if (change.old_index == kNoIndex || (change.new_index == kNoIndex) != removed_pass) continue;
      add(diff.old_side.instances[change.old_index]);
      old_row[c] = row++;
    }
    if (removed_pass) removed = row - diff.new_side.instances.size();
  }
  for (const InstanceChange& change : changes) {
    kinds.push_back(change.kinds);
    new_index.push_back(change.new_index == kNoIndex ? kNone : static_cast<std::uint32_t>(change.new_index));
    old_index.push_back(change.old_index == kNoIndex ? kNone : static_cast<std::uint32_t>(change.old_index));
  }

  std::string meta = R"(,"diff":{"old":{"path":)";
  meta += script_json_string(shown_text(diff.old_side.shown_path));
  meta += R"(,"format":")" + std::string(diff.old_side.format);
  meta += R"(","count":)" + std::to_string(diff.old_side.instances.size());
  meta += R"(},"newCount":)" + std::to_string(diff.new_side.instances.size());
  meta += R"(,"removed":)" + std::to_string(removed);
  meta += R"(,"summary":{)";
  for (const auto& [name, value] : diff.summary.total.named()) {
    meta += "\"" + std::string(name) + "\":" + std::to_string(value) + ",";
  }
  meta += R"("changed":)" + std::to_string(diff.summary.total.changed) + R"(},"rest":)";
  if (diff.rest) {
    meta += R"({"path":)" + script_json_string(shown_text(diff.rest->path)) + R"(,"reason":)" +
            script_json_string(shown_text(diff.rest->reason)) + "}";
  } else {
    meta += "null";
  }
  meta += "}";
  columns.write_columns(diff.new_side.shown_path, diff.new_side.format, {}, meta, out);
  put_column<std::uint8_t>("change-kinds", kinds, 1, out);
  put_column<std::uint32_t>("change-new", new_index, 4, out);
  put_column<std::uint32_t>("change-old", old_index, 4, out);
  put_column<std::uint32_t>("change-row", old_row, 4, out);
  MapColumns::write_end(out);
}

}  // namespace orvane::dump
