// The text form of vorn-dump: one line per node, its properties indented
// under it, children indented further.
//
//   level_map.vorn: Vorn file, 1 root
//   root 0x534F54414B4C4546
//     inst 0x534F54414B4C4547
//       "p" v3 = (1, 2, 3)
//       "rf" l = 0x534F54414B4C4548
//       file 0x534F54414B4C4548
//         "p" s = "rock/rock_LOD0.vorn"
//
// A property with other than one value shows its count: "h" h[2] = 1, 2;
// one without values: "x" v3[0].
#pragma once

#include <string_view>

#include "dump_output.hpp"
#include "mprt_reader.hpp"
#include "skald/vorn_reader.hpp"

namespace orvane::dump {

// Writes the tree of every root of `records`. `shown_path` is the file's
// name as the user gave it (UTF-8); it is escaped here.
void dump_vorn_text(const skald::VornRecords& records, std::string_view shown_path, DumpOutput& out);

// Writes every entry of `records` as the MPRT reader delivers it: its model
// path, position, rotation quaternion (x, y, z, w, as the conversion stores
// it) and scale.
void dump_mprt_text(const MprtRecords& records, std::string_view shown_path, DumpOutput& out);

}  // namespace orvane::dump
