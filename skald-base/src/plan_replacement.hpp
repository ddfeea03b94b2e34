// How an output is written, decided from what is known about it beforehand:
// a pure function, so that every combination can be tested on any system.
#pragma once

#include <cstdint>

namespace skald::detail {

// What was found at an output path and around it, gathered once before
// anything is written.
struct ReplacementFacts {
  enum class Kind : std::uint8_t { none, regular, other };
  // What the path finally leads to, after every link that may be followed.
  Kind kind = Kind::none;
  // A symbolic link on the way that the system would not follow for this
  // process: one in a sticky, world-writable folder, owned neither by this
  // process nor by the folder's owner.
  bool refused_link = false;
  // The file is the input being converted or another input of the batch.
  bool is_an_input = false;

  // For kind regular:
  // This process may open the file for writing.
  bool writable = false;
  std::uint32_t link_count = 1;
  // A new file can be given the earlier file's owner and group.
  bool owner_kept = true;
  bool group_kept = true;
  // It carries what a new file would not get: an ACL, other extended
  // attributes, attribute flags (chattr), the hidden or system attribute.
  bool has_acl = false;
  bool has_extended_attributes = false;
  bool has_attribute_flags = false;
  bool hidden_or_system = false;
  // Something is mounted on it (a bind mount): it cannot be renamed over.
  bool mount_point = false;
  // Another program holds it open without letting it be deleted (Windows):
  // a rename over it would fail until that program closes it.
  bool held_open = false;
  // The folder lets this process create a file and rename it over this one
  // (a sticky folder refuses the rename over another user's file).
  bool folder_allows_rename = true;
};

enum class ReplacementPlan : std::uint8_t {
  refuse,    // touch nothing and fail
  create,    // no earlier file: a new one, named only once complete
  rename,    // a complete new file renamed over the earlier one
  in_place,  // the earlier file itself rewritten, as truncation would
};

// The plan for an output with `facts`. A rename only where the new file is
// indistinguishable from the earlier one to everything but its content;
// otherwise in place when the file may be written; refused where writing
// over it would be refused, where it is an input, where a link may not be
// followed, and for anything but a regular file.
ReplacementPlan plan_replacement(const ReplacementFacts& facts);

}  // namespace skald::detail
