// The two forms of a check's report, for people and for scripts.
//
// Text: a header line, one summary line per kind found, then one line per
// finding, grouped by kind:
//
//   level.mprt: MPRT file, 12 instances, 3 problems
//     1 zero-scale: a scale of zero
//     1 duplicate: exact copies at one place
//     1 missing-model: a model file missing
//
//   zero-scale 4 "rock/rock_LOD0.vorn": scale (0, 0, 0)
//   duplicate 2,7 "tree/tree_LOD0.vorn": position (1, 2, 3), rotation (0, 0, 0, 1), scale (1, 1, 1)
//   missing-model 0 "cart/cart_LOD0.vorn": 2 instances
//
// A finding's line is its kind, its instance indices joined by commas (for
// a model, the first instance that uses it), its model path quoted, and the
// values at fault, spelt as the text dump spells them. JSON: one object on
// one line with the same, every kind counted and every finding an object of
// kind, indices, model_path and values.
#pragma once

#include <string>
#include <string_view>

#include "dump_output.hpp"
#include "instance_columns.hpp"
#include "level_check.hpp"

namespace orvane::dump {

// The file a check read: its name as given (UTF-8) and "vorn" or "mprt".
struct CheckedFile {
  std::string shown_path;
  std::string_view format;
};

void dump_check_text(const CheckedFile& file, const InstanceColumns& columns, const LevelCheck& check,
                     DumpOutput& out);
void dump_check_json(const CheckedFile& file, const InstanceColumns& columns, const LevelCheck& check,
                     DumpOutput& out);

// The map page's list: at most this many findings, each with at most this
// many of its indices (the counts are all there).
inline constexpr std::size_t kPageFindings = 1000;
inline constexpr std::size_t kPageFindingIndices = 1000;

// The check as members of the map page's header, each after a comma:
//   "problems": {"total", "counts" (of each kind found), "list" (the first
//   kPageFindings findings, each its kind, indices and line of the text form)}
std::string check_page_members(const InstanceColumns& columns, const LevelCheck& check);

}  // namespace orvane::dump
