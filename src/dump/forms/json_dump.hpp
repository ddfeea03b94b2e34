// The JSON form of vorn-dump: one JSON object per file, on one line, so that
// scripts can read the output line by line (JSON Lines) or as a stream.
//
//   {"path":"level_map.vorn","format":"vorn","version":1,"roots":[NODE...]}
//   NODE: {"id":"inst","hash":"0x534F54414B4C4547",
//          "properties":[{"name":"p","type":"v3","values":[[1,2,3]]}],
//          "children":[NODE...]}
//   {"path":"level.mprt","format":"mprt","entries":[{"model_path":"rock/rock_LOD0.vorn",
//          "position":[1,2,3],"rotation":[x,y,z,w],"scale":[2,2,2]}]}
//
// Values: b, h and i are numbers; l values and hashes are strings of hex
// digits ("0x534F54414B4C4546"), which no JSON reader rounds; finite floats
// are numbers that read back to the same bits; NaN and infinities are
// strings ("nan(0x7fc00000)", "inf", "-inf"); vectors are arrays.
#pragma once

#include <string_view>

#include "dump_output.hpp"
#include "mprt_reader.hpp"
#include "skald/vorn_reader.hpp"

namespace orvane::dump {

// Writes `records` as one JSON line. `shown_path` is the file's name as the
// user gave it (UTF-8).
void dump_vorn_json(const skald::VornRecords& records, std::string_view shown_path, DumpOutput& out);

// Writes the entries of `records` as one JSON line.
void dump_mprt_json(const MprtRecords& records, std::string_view shown_path, DumpOutput& out);

}  // namespace orvane::dump
