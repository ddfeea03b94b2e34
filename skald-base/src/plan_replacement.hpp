// How an output is written, decided from the facts gathered about it: one
// pure function, so that every rule can be tested on any system. The rules,
// case by case, and what each way of writing leaves are in
// docs/robustness.md.
#pragma once

#include <cstdint>
#include <optional>

#include "skald/file_system.hpp"
#include "skald/io_error.hpp"

namespace skald::detail {

// What is known about an output path, gathered step by step: the look at
// each name on the way, then, while a rename is prepared, what making the
// new file and renaming it showed.
struct ReplacementFacts {
  // What is at the name reached so far: the output path, or where the
  // links followed so far lead.
  PathState target;
  // A link on the way that the system follows to an open file leads to
  // this one.
  std::optional<FileIdentity> link_object;
  // The file is the input being converted or another input of the batch.
  bool is_an_input = false;

  // The folder refused a new file beside the earlier one (no permission).
  bool new_file_refused = false;
  // What the new file beside the earlier one took of it.
  std::optional<CopiedOwner> new_file;
  // The rename stayed refused, after its retries, because another program
  // holds the earlier file.
  bool rename_held = false;
};

enum class ReplacementPlan : std::uint8_t {
  follow,    // a link: look again where it leads
  refuse,    // touch nothing and fail
  create,    // no earlier file: a new one, named only once complete
  rename,    // a complete new file renamed over the earlier one
  in_place,  // the earlier file itself rewritten, as truncation would
};

// Why a file is refused, or written in place rather than renamed over.
enum class ReplacementReason : std::uint8_t {
  none,  // follow, create, rename
  // refuse:
  link_not_followed,      // one the system would not follow for this process
  link_object_unnamed,    // a link to an open file that has no name
  link_object_elsewhere,  // the text of such a link names another file
  an_input,
  not_a_file,
  write_protected,
  // in place, for the rename cannot happen:
  mount_point,
  held_open,
  folder_not_writable,
  sticky_folder,
  // in place, for a new file would differ from the earlier one:
  hard_linked,
  other_owner,
  other_group,
  security_unknown,
  has_acl,
  folder_default_acl,
  extended_attributes,
  attribute_flags,
  hidden_or_system,
  // in place, from what preparing the rename showed:
  new_file_refused,
  owner_not_set,
  security_differs,
  rename_held,
};

struct ReplacementDecision {
  ReplacementPlan plan = ReplacementPlan::refuse;
  ReplacementReason reason = ReplacementReason::none;
  friend bool operator==(const ReplacementDecision&, const ReplacementDecision&) = default;
};

// What to do with the output that `facts` describe, and why. Asked again
// each time a fact is added, it holds to rename or turns to in place.
ReplacementDecision plan_replacement(const ReplacementFacts& facts);

// The error that a refusal for `reason` fails with, as the user sees it.
IoError refusal_error(ReplacementReason reason);

}  // namespace skald::detail
