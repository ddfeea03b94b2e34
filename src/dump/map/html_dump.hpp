// The HTML form of vorn-dump: one self-contained page that draws the
// instances of a file from above, for a browser with no network.
//
// The page is the template (page/page.html with its script joined in by
// build_page.py) with the file's data in non-executable script elements
// where the template says <!--ORVANE-MAP-DATA-->:
//   map-meta      JSON: path, format, count, modelList (each model once:
//                 its path, or when models is "names" and every path is
//                 N/N_LOD0.vorn, the name N), modelBytes (1 to 4),
//                 uniformScale, angles, and on the page of one file
//                 problems: what vorn-dump --check finds in it
//                 (check_page_members)
//   map-position  base64 of x, y, z per instance (binary32, little-endian)
//   map-rotation  quaternion x, y, z, w per instance
//   map-scale     one value per instance when every scale is uniform,
//                 else x, y, z
//   map-angles    MPRT only, when known: the three stored angles in
//                 degrees that the quaternion was computed from
//   map-model     the index into models, of modelBytes bytes
// The page of a diff (vorn-dump --html OLD NEW) holds NEW's instances in
// those columns, followed by the OLD side of every change, the removed
// instances first, so that count is the number of all these rows. map-meta
// has one member more,
//   diff          JSON: old (path, format, count), newCount, removed (how
//                 many rows after NEW's are removed instances), summary
//                 (unchanged, moved, rotated, rescaled, replaced, added,
//                 removed and changed), tolerance, moveLimit (null for
//                 none), withinTolerance (the unchanged pairs that differ by
//                 bits), models (per model with a change, most changed
//                 first: its index into modelList, then its unchanged,
//                 moved, rotated, rescaled, replaced, added, removed and
//                 changed counts), rest (null, or the path and reason
//                 where the trees first differ)
// and four columns more, one value per change in the diff's order:
//   map-change-kinds  its ChangeKind bits, one byte
//   map-change-new    its index in NEW, or 0xFFFFFFFF when removed (uint32)
//   map-change-old    its index in OLD, or 0xFFFFFFFF when added
//   map-change-row    the row that holds its OLD side, or 0xFFFFFFFF
// and the sizes of the changes that have one (moved, rotated or rescaled),
// in the same order, eleven binary32 each (change_size.hpp):
//   map-change-size   distance, offset x, y, z, angle, axis x, y, z,
//                     factor x, y, z
// The path and the model paths are written as vorn-dump's text form shows
// them (quote_text without its quotes), so that the page shows control,
// bidirectional and invisible characters as escapes and a name copied from
// it is found in the dump. All text is then escaped so that nothing in it
// can end its element or run: JSON with '<', '>' and '&' as \u escapes,
// shown by the page as text only.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "dump_output.hpp"
#include "map_diff.hpp"
#include "mprt_reader.hpp"
#include "skald/vorn_reader.hpp"

namespace orvane::dump {

// Writes the page of every instance of `records` (vorn_instances.hpp),
// consuming them. `shown_path` is the file's name as the user gave it
// (UTF-8).
void dump_vorn_html(skald::VornRecords&& records, std::string_view shown_path, DumpOutput& out);

// Reads entries by handing the function that takes them to `read`.
using MprtEntrySource = std::function<skald::IoResult<void>(const MprtEntryFunction&)>;

// Writes the page of the entries that `read` hands over, with their stored
// angles, once it has read them all; so the entries are never held, only
// the page's columns. When `read` fails, writes nothing and returns its
// error.
skald::IoResult<void> dump_mprt_html(const MprtEntrySource& read, std::string_view shown_path,
                                     DumpOutput& out);

// Writes the page of the entries of `file`. `angles` holds the three stored
// angles of every entry, shown beside the quaternions; or is empty when they
// are not known.
void dump_mprt_html(const MprtFile& file, std::span<const float> angles, std::string_view shown_path,
                    DumpOutput& out);

// Writes the page of `diff`: the NEW map, all of whose instances are
// `new_instances`, with what changed from OLD.
void dump_diff_html(const MapDiff& diff, std::span<const MapInstance> new_instances, DumpOutput& out);

// The template: the page with the data marker, as built into the program.
std::string_view map_view_template();

}  // namespace orvane::dump
