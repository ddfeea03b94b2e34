// Deterministic edits of a generated map, for testing and measuring
// vorn-dump --diff: the entries of MprtGenerator(seed), as mprt-gen writes
// them, with some moved, turned, rescaled, swapped for another model,
// removed or followed by a new entry, and new entries put in at the top.
//
// Like the generator, the output depends only on the plan, bit for bit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "mprt_generator.hpp"
#include "skald/io_error.hpp"

namespace orvane {

struct MprtEditPlan {
  std::uint64_t seed = 1;        // of the base entries, as mprt-gen --seed
  std::uint32_t count = 0;       // base entries, as mprt-gen --count
  std::uint32_t edited = 0;      // base entries to edit, spread evenly; at most count
  std::uint32_t insert_top = 0;  // new entries before the first
};

// What the edits did, in the words of vorn-dump --diff: an entry moved and
// turned counts as moved and as rotated.
struct MprtEditCounts {
  std::uint32_t moved = 0;
  std::uint32_t rotated = 0;
  std::uint32_t rescaled = 0;
  std::uint32_t replaced = 0;
  std::uint32_t added = 0;  // at the top and after edited entries
  std::uint32_t removed = 0;
};

// The entries of the edited file, in order; `counts` receives what was done.
// Each edited entry gets one of: moved by (0.75, 0, -0.5); turned by 22.5
// degrees about Y; scaled by 1.5; renamed (another model at the same
// place); removed; followed by a new entry; moved and turned.
std::vector<GeneratedMprtEntry> edited_mprt_entries(const MprtEditPlan& plan, MprtEditCounts& counts);

// Writes the edited entries to `path` as an MPRT file (replacing a file
// there) and returns what was done.
skald::IoResult<MprtEditCounts> write_edited_mprt(const std::filesystem::path& path,
                                                  const MprtEditPlan& plan);

}  // namespace orvane
