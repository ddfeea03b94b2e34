/*
 * Prints a parsed file as lines of text under a heading with its path and a count. Vorn nodes come
 * from the reader's walk through TextVisitor, which holds nothing but the output: each node brings
 * its own depth, and the indent is computed from that. MPRT entries have no nesting and are
 * printed as a numbered list.
 */
#include "text_dump.hpp"

#include <algorithm>
#include <string>

#include "dump_format.hpp"

namespace orvane::dump {
namespace {

// Indentation stops growing here, so that a file nested a hundred thousand
// levels deep does not print gigabytes of spaces; deeper lines name their
// depth instead.
constexpr std::size_t kMaxIndentDepth = 40;

void put_indent(DumpOutput& out, std::size_t depth) {
  // One string of 80 spaces serves all calls, and each prints a prefix of it. Depth 3 gives 6
  // spaces; depth 41 gives all 80 and then [depth 41].
  static const std::string spaces(2 * kMaxIndentDepth, ' ');
  out.put(std::string_view(spaces).substr(0, 2 * std::min(depth, kMaxIndentDepth)));
  if (depth > kMaxIndentDepth) out.put("[depth " + std::to_string(depth) + "] ");
}

// Only a count of 1 takes the singular, so 0 gives "0 roots".
std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

void put_property(const skald::VornPropertyView& property, std::size_t depth, DumpOutput& out) {
  put_indent(out, depth);
  out.put(quote_text(property.name));
  out.put(" ");
  out.put(skald::vorn_type_name(property.type));
  const std::size_t count = property.values.size();
  if (count != 1) {
    out.put("[");
    out.put(std::to_string(count));
    out.put("]");
  }
  bool first = true;
  for (const skald::VornValue& value : property.values) {
    // The equals sign comes with the first value, so a property without values ends after its [0].
    out.put(first ? " = " : ", ");
    first = false;
    out.put(format_value(value));
  }
  out.put("\n");
}

// Each node as it is read: the walk is the reader's, so depth costs no
// stack here.
class TextVisitor final : public skald::VornVisitor {
 public:
  explicit TextVisitor(DumpOutput& out) : out_(out) {}

  void enter(const skald::VornNodeView& node) override {
    put_indent(out_, node.depth);
    out_.put(identifier_text(node.id));
    out_.put(" ");
    out_.put(format_hash(node.hash));
    out_.put("\n");
    // Properties are printed within enter, one level deeper than the node, so they come before its
    // children.
    for (const skald::VornPropertyView& property : node.properties)
      put_property(property, node.depth + 1, out_);
  }
  // The text form has no closing marks, so leaving a node prints nothing.
  void leave(const skald::VornNodeView&) override {}

 private:
  DumpOutput& out_;
};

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

void dump_vorn_text(const skald::VornRecords& records, std::string_view shown_path, DumpOutput& out) {
  out.put(escape_text(shown_path));
  out.put(": Vorn file, " + plural(records.root_count(), "root", "roots") + "\n");
  TextVisitor visitor(out);
  records.visit(visitor);
}

void dump_mprt_text(const MprtRecords& records, std::string_view shown_path, DumpOutput& out) {
  out.put(escape_text(shown_path));
  out.put(": MPRT file, " + plural(records.entry_count(), "entry", "entries") + "\n");
  std::size_t index = 0;
  records.visit([&](const MprtEntry& entry, const std::array<float, 3>&) {
    // `index` counts from 0 in the order in which the records deliver the entries.
    out.put("entry " + std::to_string(index++) + " " + quote_text(entry.model_path) + "\n");
    put_vector("position", entry.position, out);
    put_vector("rotation", entry.rotation, out);
    put_vector("scale", entry.scale, out);
  });
}

}  // namespace orvane::dump
