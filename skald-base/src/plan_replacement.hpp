// How an output is written, decided from what is known about it beforehand:
// a pure function, so that every combination can be tested on any system.
#pragma once

#include <cstdint>

#include "skald/file_system.hpp"

namespace skald::detail {

// What was found at an output path and around it, gathered once before
// anything is written.
struct ReplacementFacts {
  // What the path finally leads to, after every link that may be followed.
  PathState target;
  // A symbolic link on the way that the system would not follow for this
  // process: one in a sticky, world-writable folder, owned neither by this
  // process nor by the folder's owner.
  bool refused_link = false;
  // The file is the input being converted or another input of the batch.
  bool is_an_input = false;
};

enum class ReplacementPlan : std::uint8_t {
  refuse,    // touch nothing and fail
  create,    // no earlier file: a new one, named only once complete
  rename,    // a complete new file renamed over the earlier one
  in_place,  // the earlier file itself rewritten, as truncation would
};

// The plan for an output with `facts`. A rename only where the new file is
// indistinguishable from the earlier one to everything but its content and
// the rename is possible; otherwise in place when the file may be written;
// refused where writing over it would be refused, where it is an input,
// where a link may not be followed, and for anything but a regular file.
// The rules, case by case, are in docs/robustness.md.
ReplacementPlan plan_replacement(const ReplacementFacts& facts);

}  // namespace skald::detail
