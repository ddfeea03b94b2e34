/*
 * Turns the facts gathered about an output path into a plan and a reason by trying rules in a
 * fixed order, the first match deciding. Links are settled first, then refusals and the case of no
 * earlier file, then what makes a rename impossible, then what a new file would lose, and last
 * what preparing the rename showed. The decision depends only on the facts passed in, so a caller
 * can ask again whenever it has learned more.
 */
#include "plan_replacement.hpp"

#include "system_files.hpp"

namespace skald::detail {
namespace {

using Kind = PathState::Kind;
using Plan = ReplacementPlan;
using Reason = ReplacementReason;

constexpr ReplacementDecision refuse(Reason reason) { return {Plan::refuse, reason}; }
constexpr ReplacementDecision in_place(Reason reason) { return {Plan::in_place, reason}; }

// The kernel's rule for links in shared folders (fs.protected_symlinks),
// applied whatever the system's setting: in a sticky, world-writable folder
// a link is followed only when this process or the folder's owner owns it.
bool may_follow(const PathState& link) {
  // Root gets no exception here: in such a folder owned by 0, a link owned by 1001 is refused to
  // user 0 as well as to user 1000.
  return !(link.folder.sticky && link.folder.world_writable) || link.owner == link.process.user ||
         link.owner == link.folder.owner;
}

// In a sticky folder only the file's owner, the folder's owner or root may
// rename over the file.
bool sticky_refuses(const PathState& t) {
  return t.folder.sticky && !t.process.privileged && t.owner != t.process.user &&
         t.folder.owner != t.process.user;
}

}  // namespace

ReplacementDecision plan_replacement(const ReplacementFacts& f) {
  const PathState& t = f.target;
  if (t.kind == Kind::link) {
    if (!may_follow(t)) return refuse(Reason::link_not_followed);
    if (!t.link_object_named) return refuse(Reason::link_object_unnamed);
    return {Plan::follow};
  }
  // Reached once the name is no longer a link. A missing file has to fail here too, or it would go
  // on to the create plan below although the link led to an open file.
  if (f.link_object && (t.kind != Kind::regular || t.identity != *f.link_object))
    return refuse(Reason::link_object_elsewhere);
  if (f.is_an_input) return refuse(Reason::an_input);
  // Decided before the folder's permissions are looked at, so a missing file is never planned in
  // place, where there would be nothing to open.
  if (t.kind == Kind::none) return {Plan::create};
  if (t.kind != Kind::regular) return refuse(Reason::not_a_file);
  // Comes before the in-place rules, since writing in place needs a writable file too.
  if (!t.writable) return refuse(Reason::write_protected);

  if (t.mount_point) return in_place(Reason::mount_point);
  if (t.held_open) return in_place(Reason::held_open);
  if (!t.folder.writable) return in_place(Reason::folder_not_writable);
  if (sticky_refuses(t)) return in_place(Reason::sticky_folder);

  if (t.link_count != 1) return in_place(Reason::hard_linked);
  if (t.owner != t.process.user && !t.process.privileged) return in_place(Reason::other_owner);
  if (!t.group_is_own && !t.process.privileged) return in_place(Reason::other_group);
  // No value at all skips this rule; an empty one counts as unread.
  if (t.security && t.security->empty()) return in_place(Reason::security_unknown);
  if (t.has_acl) return in_place(Reason::has_acl);
  if (t.folder.default_acl) return in_place(Reason::folder_default_acl);
  if (t.has_extended_attributes) return in_place(Reason::extended_attributes);
  if (t.has_attribute_flags) return in_place(Reason::attribute_flags);
  if (t.hidden_or_system) return in_place(Reason::hidden_or_system);

  if (f.new_file_refused) return in_place(Reason::new_file_refused);
  if (f.new_file && !f.new_file->owner_and_group_set) return in_place(Reason::owner_not_set);
  if (f.new_file && f.new_file->security != t.security) return in_place(Reason::security_differs);
  if (f.rename_held) return in_place(Reason::rename_held);
  return {Plan::rename};
}

IoError refusal_error(ReplacementReason reason) {
  switch (reason) {
    case Reason::link_not_followed:
      return IoError::system(access_denied_error(), "a link that may not be followed");
    case Reason::link_object_unnamed:
      return IoError::system(not_a_file_error(), "a link to an open file that has no name");
    case Reason::link_object_elsewhere:
      return IoError::system(not_a_file_error(), "a link to an open file that its text does not name");
    case Reason::an_input:
      return IoError::system(not_a_file_error(), "the output is an input");
    case Reason::not_a_file:
      return IoError::system(not_a_file_error(), "not a file");
    default:  // write_protected, the last refusal
      return IoError::system(access_denied_error(), "write-protected");
  }
}

}  // namespace skald::detail
