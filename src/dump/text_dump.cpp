/*
 * Writes a Vorn tree or the entries of an MPRT file to a DumpOutput as indented text. A header
 * line with the path and the count comes first. Each root is then walked in preorder by put_tree,
 * which hands every node to put_node, and that prints the node's properties before the walk goes
 * on to its children. MPRT entries need no walk: each is an index line with three vector lines
 * under it.
 */
#include "text_dump.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "dump_format.hpp"

namespace orvane::dump {
namespace {

using skald::VornNode;
using skald::VornProperty;

// Indentation stops growing here, so that a file nested a hundred thousand
// levels deep does not print gigabytes of spaces; deeper lines name their
// depth instead.
constexpr std::size_t kMaxIndentDepth = 40;

// Cuts two spaces per level out of one shared string: depth 40 gives 80 spaces and no label, depth
// 41 the same 80 spaces and then "[depth 41] ".
void put_indent(DumpOutput& out, std::size_t depth) {
  static const std::string spaces(2 * kMaxIndentDepth, ' ');
  out.put(std::string_view(spaces).substr(0, 2 * std::min(depth, kMaxIndentDepth)));
  if (depth > kMaxIndentDepth) out.put("[depth " + std::to_string(depth) + "] ");
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

void put_property(const VornProperty& property, std::size_t depth, DumpOutput& out) {
  put_indent(out, depth);
  out.put(quote_text(property.name()));
  out.put(" ");
  out.put(skald::vorn_type_name(property.type()));
  const std::size_t count = property.value_count();
  // A single value is the plain case and shows no count. Three values show as [3]; none show as
  // [0], and the line then ends there, because the " = " is written by the loop below.
  if (count != 1) {
    out.put("[");
    out.put(std::to_string(count));
    out.put("]");
  }
  bool first = true;
  for (const skald::VornValue& value : property.values()) {
    out.put(first ? " = " : ", ");
    first = false;
    out.put(format_value(value));
  }
  out.put("\n");
}

void put_node(const VornNode& node, std::size_t depth, DumpOutput& out) {
  put_indent(out, depth);
  out.put(identifier_text(node.identifier()));
  out.put(" ");
  out.put(format_hash(node.hash()));
  out.put("\n");
  for (const VornProperty& property : node.properties()) put_property(property, depth + 1, out);
}

// The nodes still to print below one node, walked with an explicit stack
// because files may nest deeper than any call stack.
struct Frame {
  skald::VornLinkedRange<VornNode>::iterator next;
  skald::VornLinkedRange<VornNode>::iterator end;
  // Depth of the nodes in this range, not of their parent.
  std::size_t depth;
};

void put_tree(const VornNode& root, DumpOutput& out) {
  put_node(root, 0, out);
  std::vector<Frame> stack;
  stack.push_back({root.children().begin(), root.children().end(), 1});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.end) {
      stack.pop_back();
      continue;
    }
    const VornNode& node = *top.next;
    // Advanced before the push below, which may move the stack's memory and leave `top` dangling;
    // `depth` is copied out for the same reason.
    ++top.next;
    const std::size_t depth = top.depth;
    put_node(node, depth, out);
    if (!node.children().empty())
      stack.push_back({node.children().begin(), node.children().end(), depth + 1});
  }
}

// Takes any number of components, so one function prints positions and scales as well as
// quaternions.
void put_vector(std::string_view label, const auto& components, DumpOutput& out) {
  out.put("  ");
  out.put(label);
  out.put(" (");
  bool first = true;
  for (float c : components) {
    if (!first) out.put(", ");
    first = false;
    out.put(format_float(c));
  }
  out.put(")\n");
}

}  // namespace

void dump_vorn_text(const skald::VornFile& file, std::string_view shown_path, DumpOutput& out) {
  out.put(escape_text(shown_path));
  out.put(": Vorn file, " + plural(file.roots().size(), "root", "roots") + "\n");
  for (const VornNode& root : file.roots()) put_tree(root, out);
}

void dump_mprt_text(const MprtFile& file, std::string_view shown_path, DumpOutput& out) {
  out.put(escape_text(shown_path));
  out.put(": MPRT file, " + plural(file.entries.size(), "entry", "entries") + "\n");
  std::size_t index = 0;
  for (const MprtEntry& entry : file.entries) {
    out.put("entry " + std::to_string(index++) + " " + quote_text(entry.model_path) + "\n");
    put_vector("position", entry.position, out);
    put_vector("rotation", entry.rotation, out);
    put_vector("scale", entry.scale, out);
  }
}

}  // namespace orvane::dump
