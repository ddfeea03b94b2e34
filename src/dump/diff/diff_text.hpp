// The text form of a diff: the two files, a summary, the counts per model,
// where the rest of the trees differs, then one line per changed instance.
//
//   old: level.mprt: MPRT file, 12 instances
//   new: level_map.vorn: Vorn file, 13 instances
//   9 unchanged, 1 moved, 1 rotated, 0 rescaled, 1 replaced, 1 added, 0 removed
//
//   by model, most changed first:
//     "rock/rock_LOD0.vorn": 1 moved, 1 rotated, 4 unchanged
//
//   moved+rotated 3 -> 3 "rock/rock_LOD0.vorn": position (1, 2, 3) -> (1, 2, 4), rotation (0, 0, 0, 1) ->
//     (0, 1, 0, 0); moved 1 by (0, 0, 1), turned 180 degrees about (0, 1, 0)
//   replaced 5 -> 6 "rock/rock_LOD0.vorn" -> "tree/tree_LOD0.vorn": position (7, 0, 7)
//   added - -> 0 "tree/tree_LOD0.vorn": position (1, 2, 3), rotation (0, 0, 0, 1), scale (1, 1, 1)
//
// (each change on one line). A tolerance or a move limit, when given, has a
// line of its own under the counts.
// Each change line starts with its kinds joined by "+", then its index in
// OLD and in NEW ("-" where it has none), its model path, and the values
// that changed, old -> new (all of them for an instance added or removed),
// then the size of each change (change_size.hpp).
// Numbers are in the text form's spelling (format_float), paths quoted.
#pragma once

#include "dump_output.hpp"
#include "map_diff.hpp"

namespace orvane::dump {

void dump_diff_text(const MapDiff& diff, DumpOutput& out);

}  // namespace orvane::dump
