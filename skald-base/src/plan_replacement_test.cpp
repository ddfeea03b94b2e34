#include "plan_replacement.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace skald::detail {
namespace {

using Kind = PathState::Kind;
using Plan = ReplacementPlan;

// A plain earlier output of this process's own, in a folder it may write.
ReplacementFacts plain_output() {
  ReplacementFacts f;
  f.target.kind = Kind::regular;
  f.target.writable = true;
  return f;
}

TEST(PlanReplacement, TableOfCases) {
  struct Case {
    const char* what;
    std::function<void(ReplacementFacts&)> change;
    Plan plan;
  };
  const Case cases[] = {
      {"plain output of our own", [](ReplacementFacts&) {}, Plan::rename},
      {"no earlier output", [](ReplacementFacts& f) { f.target.kind = Kind::none; }, Plan::create},
      {"a folder, a device or a FIFO", [](ReplacementFacts& f) { f.target.kind = Kind::other; },
       Plan::refuse},
      {"a link left unfollowed", [](ReplacementFacts& f) { f.target.kind = Kind::link; }, Plan::refuse},
      {"write-protected", [](ReplacementFacts& f) { f.target.writable = false; }, Plan::refuse},
      {"the input itself, or another input", [](ReplacementFacts& f) { f.is_an_input = true; }, Plan::refuse},
      {"an input behind a hard link that may not be written",
       [](ReplacementFacts& f) {
         f.is_an_input = true;
         f.target.link_count = 2;
       },
       Plan::refuse},
      {"a link planted by another user", [](ReplacementFacts& f) { f.refused_link = true; }, Plan::refuse},
      {"a planted dangling link",
       [](ReplacementFacts& f) {
         f.target.kind = Kind::none;
         f.refused_link = true;
       },
       Plan::refuse},
      {"a new output can be neither an input nor refused",
       [](ReplacementFacts& f) {
         f.target.kind = Kind::none;
         f.target.folder_allows_rename = false;
       },
       Plan::create},
      {"hard-linked", [](ReplacementFacts& f) { f.target.link_count = 2; }, Plan::in_place},
      {"another owner", [](ReplacementFacts& f) { f.target.owner_settable = false; }, Plan::in_place},
      {"another group", [](ReplacementFacts& f) { f.target.group_settable = false; }, Plan::in_place},
      {"an ACL", [](ReplacementFacts& f) { f.target.has_acl = true; }, Plan::in_place},
      {"a folder that would give a new file an ACL",
       [](ReplacementFacts& f) { f.target.folder_adds_acl = true; }, Plan::in_place},
      {"extended attributes", [](ReplacementFacts& f) { f.target.has_extended_attributes = true; },
       Plan::in_place},
      {"attribute flags", [](ReplacementFacts& f) { f.target.has_attribute_flags = true; }, Plan::in_place},
      {"hidden or system", [](ReplacementFacts& f) { f.target.hidden_or_system = true; }, Plan::in_place},
      {"a bind mount", [](ReplacementFacts& f) { f.target.mount_point = true; }, Plan::in_place},
      {"held open by another program", [](ReplacementFacts& f) { f.target.held_open = true; },
       Plan::in_place},
      {"a folder that refuses the rename", [](ReplacementFacts& f) { f.target.folder_allows_rename = false; },
       Plan::in_place},
      {"in place only where it may be written",
       [](ReplacementFacts& f) {
         f.target.has_acl = true;
         f.target.writable = false;
       },
       Plan::refuse},
  };
  for (const Case& c : cases) {
    ReplacementFacts facts = plain_output();
    c.change(facts);
    EXPECT_EQ(plan_replacement(facts), c.plan) << c.what;
  }
}

}  // namespace
}  // namespace skald::detail
