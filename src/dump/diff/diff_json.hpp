// The JSON form of a diff: one JSON object on one line.
//
//   {"old":{"path":"level.mprt","format":"mprt","instances":12},
//    "new":{"path":"level_map.vorn","format":"vorn","instances":13},
//    "differs":true,"tolerance":0,"move_limit":null,
//    "summary":{"unchanged":9,"moved":1,"rotated":1,"rescaled":0,"replaced":1,
//               "added":1,"removed":0,"changed":3,"within_tolerance":0},
//    "models":[{"model_path":"rock/rock_LOD0.vorn","unchanged":4,"moved":1,...}],
//    "rest":null,
//    "changes":[{"kinds":["moved","rotated"],"distance":1,"offset":[0,0,1],
//                "angle":180,"axis":[0,1,0],
//                "old":{"index":3,"model_path":"rock/rock_LOD0.vorn",
//                       "position":[1,2,3],"rotation":[0,0,0,1],"scale":[1,1,1]},
//                "new":{"index":3,...}}]}
//
// "models" lists the models with a change as the text form does, with every
// count. "rest" is null, or {"path":"root[0]/meta[0]","reason":"..."} where
// the trees beyond their instances first differ. "move_limit" is null when
// there is none. Each change holds its sizes (change_size.hpp) as numbers,
// for the kinds it has: "distance" and "offset" when moved, "angle" and
// "axis" when rotated, "factor" when rescaled; a size that is not finite is
// the string the text form shows ("nan", "inf"). Each change holds the whole
// instance on both sides, null on the side where it is missing (added,
// removed), so that a reader needs nothing else to show it. Values are as in
// json_dump.hpp: floats as json_float, text as JSON strings.
#pragma once

#include "dump_output.hpp"
#include "map_diff.hpp"

namespace orvane::dump {

void dump_diff_json(const MapDiff& diff, DumpOutput& out);

}  // namespace orvane::dump
