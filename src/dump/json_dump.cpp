/*
 * Writes a file's contents as one line of JSON, put piece by piece into the DumpOutput rather than
 * built up as a document first. For a Vorn file each root goes through put_tree, which starts a
 * node's object with open_node and closes it once its children are done; an MPRT file is a flat
 * list of entries. Arrays carry a `first` flag, so commas stand only between elements. Nothing
 * here flushes or checks for failed writes; that stays with the caller.
 */
#include "json_dump.hpp"

#include <string>
#include <vector>

#include "dump_format.hpp"

namespace orvane::dump {
namespace {

using skald::VornNode;
using skald::VornProperty;

void put_property(const VornProperty& property, DumpOutput& out) {
  out.put(R"({"name":)");
  out.put(json_string(property.name()));
  out.put(R"(,"type":")");
  // The type name goes out unescaped between quotes written here, whereas json_string supplies its
  // own.
  out.put(skald::vorn_type_name(property.type()));
  out.put(R"(","values":[)");
  bool first = true;
  for (const skald::VornValue& value : property.values()) {
    if (!first) out.put(",");
    first = false;
    out.put(json_value(value));
  }
  out.put("]}");
}

// Everything of a node's object up to its children's array, left open.
void open_node(const VornNode& node, DumpOutput& out) {
  out.put(R"({"id":)");
  out.put(json_string(identifier_text(node.identifier())));
  out.put(R"(,"hash":")");
  out.put(format_hash(node.hash()));
  out.put(R"(","properties":[)");
  bool first = true;
  for (const VornProperty& property : node.properties()) {
    if (!first) out.put(",");
    first = false;
    put_property(property, out);
  }
  out.put(R"(],"children":[)");
}

// A node whose children's array is open, walked with an explicit stack
// because files may nest deeper than any call stack.
struct Frame {
  skald::VornLinkedRange<VornNode>::iterator next;
  skald::VornLinkedRange<VornNode>::iterator end;
  bool first;
};

// A root a with children b and c gives: open a, open b, close b, comma, open c, close c, close a.
void put_tree(const VornNode& root, DumpOutput& out) {
  open_node(root, out);
  std::vector<Frame> stack;
  stack.push_back({root.children().begin(), root.children().end(), true});
  while (!stack.empty()) {
    Frame& top = stack.back();
    // A leaf gets here on the turn after its push, closing the array and object that open_node
    // left open.
    if (top.next == top.end) {
      out.put("]}");
      stack.pop_back();
      continue;
    }
    if (!top.first) out.put(",");
    top.first = false;
    const VornNode& node = *top.next;
    // Must come before the push_back below, which may move the stack's storage and leave `top`
    // dangling.
    ++top.next;
    open_node(node, out);
    stack.push_back({node.children().begin(), node.children().end(), true});
  }
}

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

void dump_vorn_json(const skald::VornFile& file, std::string_view shown_path, DumpOutput& out) {
  out.put(R"({"path":)");
  out.put(json_string(shown_path));
  out.put(R"(,"format":"vorn","version":)" + std::to_string(skald::kVornVersion) + R"(,"roots":[)");
  bool first = true;
  for (const VornNode& root : file.roots()) {
    if (!first) out.put(",");
    first = false;
    put_tree(root, out);
  }
  out.put("]}\n");
}

// A file without entries still gives a complete object, with an empty array.
void dump_mprt_json(const MprtFile& file, std::string_view shown_path, DumpOutput& out) {
  out.put(R"({"path":)");
  out.put(json_string(shown_path));
  out.put(R"(,"format":"mprt","entries":[)");
  bool first = true;
  for (const MprtEntry& entry : file.entries) {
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
  }
  out.put("]}\n");
}

}  // namespace orvane::dump
