/*
 * Writes a parsed file as one JSON object, piece by piece, straight to a DumpOutput. For Vorn
 * records the reader's walk calls JsonVisitor, which opens an object in enter and closes it in
 * leave; MPRT entries are flat and come through a lambda. Brackets and commas are written by hand,
 * so each opening piece needs its closing one.
 */
#include "json_dump.hpp"

#include <string>

#include "dump_format.hpp"

namespace orvane::dump {
namespace {

void put_property(const skald::VornPropertyView& property, DumpOutput& out) {
  out.put(R"({"name":)");
  out.put(json_string(property.name));
  out.put(R"(,"type":")");
  out.put(skald::vorn_type_name(property.type));
  out.put(R"(","values":[)");
  bool first = true;
  // `values` is an array even for a single value, and a property without values gives [].
  for (const skald::VornValue& value : property.values) {
    if (!first) out.put(",");
    first = false;
    out.put(json_value(value));
  }
  out.put("]}");
}

// Each node's object opened as it is read and closed when it is left; the
// walk is the reader's, so depth costs no stack here.
class JsonVisitor final : public skald::VornVisitor {
 public:
  explicit JsonVisitor(DumpOutput& out) : out_(out) {}

  void enter(const skald::VornNodeView& node) override {
    // A node follows a sibling exactly when the last event closed one.
    if (after_node_) out_.put(",");
    // Cleared so that this node's first child gets no comma. Of a root's two children a and b,
    // only b is entered right after a `leave`, so only b gets one.
    after_node_ = false;
    out_.put(R"({"id":)");
    out_.put(json_string(identifier_text(node.id)));
    out_.put(R"(,"hash":")");
    out_.put(format_hash(node.hash));
    out_.put(R"(","properties":[)");
    bool first = true;
    for (const skald::VornPropertyView& property : node.properties) {
      if (!first) out_.put(",");
      first = false;
      put_property(property, out_);
    }
    // The array stays open: children arrive as further enter calls, and leave writes the closing
    // ]}.
    out_.put(R"(],"children":[)");
  }

  void leave(const skald::VornNodeView&) override {
    out_.put("]}");
    after_node_ = true;
  }

 private:
  DumpOutput& out_;
  bool after_node_ = false;
};

void put_floats(const auto& components, DumpOutput& out) {
  out.put("[");
  bool first = true;
  for (float c : components) {
    if (!first) out.put(",");
    first = false;
    out.put(json_float(c));
  }
  out.put("]");
}

}  // namespace

void dump_vorn_json(const skald::VornRecords& records, std::string_view shown_path, DumpOutput& out) {
  out.put(R"({"path":)");
  out.put(json_string(shown_path));
  out.put(R"(,"format":"vorn","version":)" + std::to_string(skald::kVornVersion) + R"(,"roots":[)");
  // A fresh visitor starts with after_node_ false, so the first root gets no comma.
  JsonVisitor visitor(out);
  records.visit(visitor);
  out.put("]}\n");
}

void dump_mprt_json(const MprtRecords& records, std::string_view shown_path, DumpOutput& out) {
  out.put(R"({"path":)");
  out.put(json_string(shown_path));
  out.put(R"(,"format":"mprt","entries":[)");
  bool first = true;
  records.visit([&](const MprtEntry& entry, const std::array<float, 3>&) {
    if (!first) out.put(",");
    first = false;
    out.put(R"({"model_path":)");
    out.put(json_string(entry.model_path));
    out.put(R"(,"position":)");
    put_floats(entry.position, out);
    out.put(R"(,"rotation":)");
    put_floats(entry.rotation, out);
    out.put(R"(,"scale":)");
    put_floats(entry.scale, out);
    out.put("}");
  });
  out.put("]}\n");
}

}  // namespace orvane::dump
