/*
 * Checks the replacement rules as a table, without touching a file system. Builder functions
 * produce the facts of a typical case, each row changes them through a callback, and a loop
 * compares the plan and reason that come back with the expected ones. The other builders start
 * from the plain output, so a change to its facts reaches every row. Since the rules are tried in
 * order and the first match wins, the reason shows which rule decided.
 */
#include "plan_replacement.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace skald::detail {
namespace {

using Kind = PathState::Kind;
using Plan = ReplacementPlan;
using Reason = ReplacementReason;

// Three distinct users, none of them 0, which the rows use for root. The rules themselves give 0
// no special meaning; only the privileged flag lifts the ownership checks.
constexpr std::uint32_t kUs = 1000;
constexpr std::uint32_t kOther = 1001;
constexpr std::uint32_t kThird = 1002;

// A plain earlier output of this process's own, in a folder of its own.
ReplacementFacts plain_output() {
  // What is not set here stays at its default, and the rename expected of the plain row depends on
  // those defaults: one link, a group of our own, a writable folder, and no ACL, attributes or
  // mount.
  ReplacementFacts f;
  f.target.kind = Kind::regular;
  f.target.writable = true;
  f.target.owner = kUs;
  f.target.folder.owner = kUs;
  f.target.process.user = kUs;
  return f;
}

// A link to follow, in the same folder.
ReplacementFacts link() {
  ReplacementFacts f = plain_output();
  f.target.kind = Kind::link;
  return f;
}

// Another user's link in a folder like /tmp, owned by root.
ReplacementFacts planted_link() {
  ReplacementFacts f = link();
  f.target.owner = kOther;
  // Replaces the whole folder record, so members not named here return to their defaults. The
  // link's owner 1001 is neither the process's user 1000 nor the folder's owner 0, and both flags
  // are set, so the link is refused. Clearing either flag, or making the link's owner 1000 or 0,
  // lets it be followed.
  f.target.folder = {.owner = 0, .sticky = true, .world_writable = true};
  return f;
}

// Another user's file, in a sticky folder of a third's.
ReplacementFacts in_shared_sticky_folder() {
  ReplacementFacts f = plain_output();
  f.target.owner = kOther;
  f.target.folder.owner = kThird;
  // File owner 1001, folder owner 1002 and user 1000 all differ, as the sticky rule needs. Without
  // this flag the plan is still in place, but for the other owner, so only the reason tells the
  // two rules apart.
  f.target.folder.sticky = true;
  return f;
}

// An earlier output on Windows, whose new file took the same owner and DACL.
ReplacementFacts windows_output() {
  ReplacementFacts f = plain_output();
  // Any non-empty text would do: the rules only ask whether it is empty and whether the new file's
  // text equals it.
  f.target.security = "owner and DACL";
  // The owner-and-group flag is left at its default, which has to be true for the rename that the
  // unchanged case expects.
  f.new_file = CopiedOwner{.security = "owner and DACL"};
  return f;
}

using Change = std::function<void(ReplacementFacts&)>;

// Every rule once, each row the plain case of its kind with one fact
// changed, and the rows that show each condition of a rule matters.
TEST(PlanReplacement, TableOfRules) {
  // One row: a builder, a change to what it returns, and the decision due. An expected value that
  // leaves out the reason checks for none, since follow, create and rename carry no reason.
  struct Case {
    const char* what;
    ReplacementFacts (*base)();
    Change change;
    ReplacementDecision expected;
  };
  const Change same = [](ReplacementFacts&) {};
  const Case cases[] = {
      {"plain output of our own", plain_output, same, {Plan::rename}},
      {"no earlier output", plain_output, [](auto& f) { f.target.kind = Kind::none; }, {Plan::create}},
      {"a new output in a folder that refuses renames",
       plain_output,
       [](auto& f) {
         // For an existing file the folder's permission would mean in place, but a missing one is
         // planned as create before that rule is reached.
         f.target.kind = Kind::none;
         f.target.folder.writable = false;
       },
       {Plan::create}},

      // Links.
      {"a link of our own", link, same, {Plan::follow}},
      {"a link planted by another user in /tmp",
       planted_link,
       same,
       {Plan::refuse, Reason::link_not_followed}},
      {"the same, in a folder that is not sticky",
       planted_link,
       [](auto& f) { f.target.folder.sticky = false; },
       {Plan::follow}},
      {"the same, in a folder that not all may write",
       planted_link,
       [](auto& f) { f.target.folder.world_writable = false; },
       {Plan::follow}},
      {"the same, owned by us", planted_link, [](auto& f) { f.target.owner = kUs; }, {Plan::follow}},
      {"the same, owned by the folder's owner",
       planted_link,
       [](auto& f) { f.target.owner = 0; },
       {Plan::follow}},
      {"a planted link is refused to root too",
       planted_link,
       [](auto& f) { f.target.process = {.user = 0, .privileged = true}; },
       {Plan::refuse, Reason::link_not_followed}},
      {"a link to an open file",
       link,
       [](auto& f) { f.target.link_object = FileIdentity{1, 2}; },
       {Plan::follow}},
      {"a link to an open file without a name",
       link,
       [](auto& f) {
         // The planner does not read this identity while the target is a link; the walk over the
         // links copies it to the outer link_object for the next step. What refuses here is the
         // name flag alone.
         f.target.link_object = FileIdentity{1, 2};
         f.target.link_object_named = false;
       },
       {Plan::refuse, Reason::link_object_unnamed}},
      {"such a link whose text names that file",
       plain_output,
       [](auto& f) {
         f.link_object = FileIdentity{1, 2};
         f.target.identity = {1, 2};
       },
       {Plan::rename}},
      {"such a link whose text names another file",
       plain_output,
       [](auto& f) {
         f.link_object = FileIdentity{1, 2};
         f.target.identity = {1, 3};
       },
       {Plan::refuse, Reason::link_object_elsewhere}},
      {"such a link whose text names no file",
       plain_output,
       [](auto& f) {
         f.link_object = FileIdentity{1, 2};
         // The identity matches, so only the missing file can cause the refusal. Without the check
         // of the kind the answer would be create.
         f.target.identity = {1, 2};
         f.target.kind = Kind::none;
       },
       {Plan::refuse, Reason::link_object_elsewhere}},

      // Refusals.
      {"the input itself, or another input",
       plain_output,
       [](auto& f) { f.is_an_input = true; },
       {Plan::refuse, Reason::an_input}},
      {"a folder, a device or a FIFO",
       plain_output,
       [](auto& f) { f.target.kind = Kind::other; },
       {Plan::refuse, Reason::not_a_file}},
      {"write-protected",
       plain_output,
       [](auto& f) { f.target.writable = false; },
       {Plan::refuse, Reason::write_protected}},
      {"in place only where it may be written",
       plain_output,
       [](auto& f) {
         // An ACL alone gives in place; with the write protection added the refusal wins, because
         // it is tested first.
         f.target.has_acl = true;
         f.target.writable = false;
       },
       {Plan::refuse, Reason::write_protected}},

      // In place, for the rename cannot happen.
      {"a bind mount",
       plain_output,
       [](auto& f) { f.target.mount_point = true; },
       {Plan::in_place, Reason::mount_point}},
      {"held open without delete sharing",
       plain_output,
       [](auto& f) { f.target.held_open = true; },
       {Plan::in_place, Reason::held_open}},
      {"a folder we may not write",
       plain_output,
       [](auto& f) { f.target.folder.writable = false; },
       {Plan::in_place, Reason::folder_not_writable}},
      {"another user's file in a shared sticky folder",
       in_shared_sticky_folder,
       same,
       {Plan::in_place, Reason::sticky_folder}},
      {"the same, as root",
       in_shared_sticky_folder,
       [](auto& f) { f.target.process = {.user = 0, .privileged = true}; },
       {Plan::rename}},
      {"the same, in a folder that is not sticky",
       in_shared_sticky_folder,
       [](auto& f) { f.target.folder.sticky = false; },
       {Plan::in_place, Reason::other_owner}},
      {"our own file in that folder",
       in_shared_sticky_folder,
       [](auto& f) { f.target.owner = kUs; },
       {Plan::rename}},
      {"another user's file in our own sticky folder",
       in_shared_sticky_folder,
       [](auto& f) { f.target.folder.owner = kUs; },
       {Plan::in_place, Reason::other_owner}},

      // In place, for a new file would differ.
      {"hard-linked",
       plain_output,
       [](auto& f) { f.target.link_count = 2; },
       {Plan::in_place, Reason::hard_linked}},
      {"another owner",
       plain_output,
       [](auto& f) { f.target.owner = kOther; },
       {Plan::in_place, Reason::other_owner}},
      {"another owner, as root",
       plain_output,
       [](auto& f) {
         f.target.owner = kOther;
         // The flag is enough by itself: the user stays 1000 and the file's owner 1001, yet the
         // plan is rename.
         f.target.process.privileged = true;
       },
       {Plan::rename}},
      {"a group not ours",
       plain_output,
       [](auto& f) { f.target.group_is_own = false; },
       {Plan::in_place, Reason::other_group}},
      {"a group not ours, as root",
       plain_output,
       [](auto& f) {
         f.target.group_is_own = false;
         f.target.process.privileged = true;
       },
       {Plan::rename}},
      {"an owner and DACL that could not be read",
       windows_output,
       [](auto& f) { f.target.security = ""; },
       {Plan::in_place, Reason::security_unknown}},
      {"an ACL", plain_output, [](auto& f) { f.target.has_acl = true; }, {Plan::in_place, Reason::has_acl}},
      {"a folder that would give a new file an ACL",
       plain_output,
       [](auto& f) { f.target.folder.default_acl = true; },
       {Plan::in_place, Reason::folder_default_acl}},
      {"extended attributes",
       plain_output,
       [](auto& f) { f.target.has_extended_attributes = true; },
       {Plan::in_place, Reason::extended_attributes}},
      {"attribute flags",
       plain_output,
       [](auto& f) { f.target.has_attribute_flags = true; },
       {Plan::in_place, Reason::attribute_flags}},
      {"hidden or system",
       plain_output,
       [](auto& f) { f.target.hidden_or_system = true; },
       {Plan::in_place, Reason::hidden_or_system}},

      // What preparing the rename showed.
      {"the folder refused the new file",
       plain_output,
       [](auto& f) { f.new_file_refused = true; },
       {Plan::in_place, Reason::new_file_refused}},
      {"the new file took the owner and group",
       plain_output,
       [](auto& f) { f.new_file = CopiedOwner{}; },
       {Plan::rename}},
      {"the new file could not take them",
       plain_output,
       [](auto& f) { f.new_file = CopiedOwner{.owner_and_group_set = false}; },
       {Plan::in_place, Reason::owner_not_set}},
      {"a new file with the same owner and DACL", windows_output, same, {Plan::rename}},
      {"a new file with another owner or DACL",
       windows_output,
       [](auto& f) { f.new_file->security = "another"; },
       {Plan::in_place, Reason::security_differs}},
      {"the rename held up by another program",
       plain_output,
       [](auto& f) { f.rename_held = true; },
       {Plan::in_place, Reason::rename_held}},
  };
  for (const Case& c : cases) {
    // Built anew for each row, so one row's change cannot reach the next.
    ReplacementFacts facts = c.base();
    c.change(facts);
    const ReplacementDecision decision = plan_replacement(facts);
    // Plan and reason are compared apart and a mismatch does not stop the loop, so one run reports
    // each failing row with its description.
    EXPECT_EQ(decision.plan, c.expected.plan) << c.what;
    EXPECT_EQ(decision.reason, c.expected.reason) << c.what;
  }
}

}  // namespace
}  // namespace skald::detail
