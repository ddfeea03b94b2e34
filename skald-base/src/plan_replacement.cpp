#include "plan_replacement.hpp"

namespace skald::detail {

ReplacementPlan plan_replacement(const ReplacementFacts& f) {
  using Kind = PathState::Kind;
  const PathState& t = f.target;
  if (f.refused_link || f.is_an_input) return ReplacementPlan::refuse;
  if (t.kind == Kind::none) return ReplacementPlan::create;
  if (t.kind != Kind::regular || !t.writable) return ReplacementPlan::refuse;
  const bool indistinguishable = t.link_count == 1 && t.owner_settable && t.group_settable && !t.has_acl &&
                                 !t.folder_adds_acl && !t.has_extended_attributes && !t.has_attribute_flags &&
                                 !t.hidden_or_system;
  const bool renamable = !t.mount_point && !t.held_open && t.folder_allows_rename;
  return indistinguishable && renamable ? ReplacementPlan::rename : ReplacementPlan::in_place;
}

}  // namespace skald::detail
