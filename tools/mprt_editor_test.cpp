/*
 * Checks the edited entry list against the plain generator's output and against the counters. One
 * test runs a plan without edits, which must reproduce the generator's entries bit for bit. The
 * other runs one plan twice and compares the results, then ties the list's length to the counters.
 */
#include "mprt_editor.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace orvane {
namespace {

// An entry by its bits, so that NaN and -0 compare exactly.
std::vector<std::uint32_t> bits(const GeneratedMprtEntry& entry) {
  std::vector<std::uint32_t> out(entry.name.begin(), entry.name.end());
  for (float f : entry.position) out.push_back(std::bit_cast<std::uint32_t>(f));
  for (float f : entry.angles) out.push_back(std::bit_cast<std::uint32_t>(f));
  out.push_back(std::bit_cast<std::uint32_t>(entry.scale));
  return out;
}

TEST(MprtEditor, WithoutEditsGivesTheGeneratorsEntries) {
  MprtEditCounts counts;
  const auto entries = edited_mprt_entries({.seed = 5, .count = 300}, counts);
  const auto generated = generate_mprt_entries(5, 300);
  ASSERT_EQ(entries.size(), generated.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(bits(entries[i]), bits(generated[i])) << i;
  EXPECT_EQ(counts.moved + counts.rotated + counts.rescaled + counts.replaced + counts.added + counts.removed,
            0u);
}

TEST(MprtEditor, EditsAreDeterministicOfEveryKindAndCounted) {
  // The first edited entry is 7, where 8 * 700 / 5000 reaches 1, so base entry 0 stays as
  // generated.
  const MprtEditPlan plan{.seed = 3, .count = 5000, .edited = 700, .insert_top = 40};
  MprtEditCounts counts;
  MprtEditCounts again;
  const auto entries = edited_mprt_entries(plan, counts);
  const auto repeated = edited_mprt_entries(plan, again);
  ASSERT_EQ(entries.size(), repeated.size());
  for (std::size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(bits(entries[i]), bits(repeated[i])) << i;
  EXPECT_EQ(entries.size(), plan.count + counts.added - counts.removed);
  // 700 edits over seven kinds give about 100 of each, so 50 leaves room for an uneven hash.
  for (std::uint32_t count : {counts.moved, counts.rotated, counts.rescaled, counts.replaced, counts.removed})
    EXPECT_GT(count, 50u);
  EXPECT_GT(counts.added, plan.insert_top + 50);
  // The first base entry follows the inserted ones, untouched.
  EXPECT_EQ(bits(entries[plan.insert_top]), bits(generate_mprt_entries(3, 1)[0]));
}

}  // namespace
}  // namespace orvane
