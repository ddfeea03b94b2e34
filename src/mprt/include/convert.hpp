// Conversion of one MPRT file into the Vorn scene file beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mprt_reader.hpp"
#include "path_names.hpp"
#include "skald/file_identity.hpp"
#include "skald/file_system.hpp"
#include "skald/folder_syncs.hpp"
#include "skald/io_error.hpp"
#include "skald/vorn_node.hpp"

namespace orvane {

// Where the scene for `input` goes: the input's directory part, as written
// (a relative path stays relative), then <stem>_map.vorn. The file name, the
// stem and the directory part follow the rules by which the batch selects
// its inputs (path_file_name): "w\foo.mprt\." on Windows gives
// "w\foo_map.vorn". The stem is the file name without its last extension (a
// leading dot starts no extension); dots inside it are kept. It is taken in
// the system's own text, bytes or UTF-16 units with unpaired surrogates, so
// that inputs with distinct names never share an output. nullopt for a path
// without a file name.
template <class Char>
std::optional<std::basic_string<Char>> mprt_output_path(std::basic_string_view<Char> input, PathStyle style);

// The output path of the native path `input`, in the native style.
std::optional<std::filesystem::path> mprt_output_path(const std::filesystem::path& input);

// The scene tree of `file`: a root with one `inst` child per entry, in
// order, each holding "p" (v3 position), "r" (v4 rotation), "s" (v3 scale)
// and "rf" (l, the hash of its child) and one `file` child with "p" (s, the
// model path). Hashes follow creation order: root F, inst k F+1+2k, its file
// F+2+2k. Consumes the entries front to back, releasing them block by block
// once their nodes exist, so that the entries and the tree never both exist
// in full.
skald::VornNode build_mprt_scene(MprtFile&& file);

// The same tree from records held as their bytes, consumed as the entries
// are: each block of bytes is released once its entries' nodes exist, for
// the tree to take.
skald::VornNode build_mprt_scene(MprtRecords&& records);

struct ConvertOptions {
  // The other inputs of the batch, sorted ascending: never written over.
  std::span<const skald::FileIdentity> other_inputs = {};
  // Where the output's folder goes to be synced later; without it, the
  // conversion syncs it itself.
  skald::FolderSyncs* folder_syncs = nullptr;
  // Where the input is read and the output written. Requires: not null.
  skald::FileSystem* file_system = &skald::system_file_system();
};

// Reads `input` whole (read_mprt_records), builds its scene and writes it to mprt_output_path(input),
// replacing an earlier file there, as `options` say. The output is created
// only after the whole input was read and the tree built; an output that is
// `input` itself or one of `options.other_inputs` is refused. Returns the
// first I/O error of reading or writing, or invalid data for a path without
// a file name.
skald::IoResult<void> convert_mprt_file(const std::filesystem::path& input,
                                        const ConvertOptions& options = {});

}  // namespace orvane
