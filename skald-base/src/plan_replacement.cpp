#include "plan_replacement.hpp"

namespace skald::detail {

ReplacementPlan plan_replacement(const ReplacementFacts& f) {
  using Kind = ReplacementFacts::Kind;
  if (f.refused_link || f.is_an_input || f.kind == Kind::other) return ReplacementPlan::refuse;
  if (f.kind == Kind::none) return ReplacementPlan::create;
  if (!f.writable) return ReplacementPlan::refuse;
  const bool indistinguishable = f.link_count == 1 && f.owner_kept && f.group_kept && !f.has_acl &&
                                 !f.has_extended_attributes && !f.has_attribute_flags && !f.hidden_or_system;
  const bool renamable = !f.mount_point && !f.held_open && f.folder_allows_rename;
  return indistinguishable && renamable ? ReplacementPlan::rename : ReplacementPlan::in_place;
}

}  // namespace skald::detail
