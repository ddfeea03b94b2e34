// Conversion of one MPRT file into the Vorn scene file beside it.
#pragma once

#include <filesystem>

#include "mprt_reader.hpp"
#include "skald/io_error.hpp"
#include "skald/vorn_node.hpp"

namespace orvane {

// Where the scene for `input` goes: the input's directory (a relative path
// stays relative) and the name <stem>_map.vorn. The stem is the file name
// without its last extension (a leading dot starts no extension), converted
// to UTF-8 with every invalid sequence as U+FFFD; dots inside it are kept.
// "D:\maps\tree.lod.mprt" gives "D:\maps\tree.lod_map.vorn".
std::filesystem::path mprt_output_path(const std::filesystem::path& input);

// The scene tree of `file`: a root with one `inst` child per entry, in
// order, each holding "p" (v3 position), "r" (v4 rotation), "s" (v3 scale)
// and "rf" (l, the hash of its child) and one `file` child with "p" (s, the
// model path). Hashes follow creation order: root F, inst k F+1+2k, its file
// F+2+2k. Consumes the entries front to back, releasing them block by block
// once their nodes exist, so that the entries and the tree never both exist
// in full.
skald::VornNode build_mprt_scene(MprtFile&& file);

// Reads `input`, builds its scene and writes it to mprt_output_path(input),
// replacing an earlier file there. The output is created only after the
// whole input was read and the tree built; a failure leaves an existing
// output as it was. Returns the first I/O error of reading or writing.
skald::IoResult<void> convert_mprt_file(const std::filesystem::path& input);

}  // namespace orvane
