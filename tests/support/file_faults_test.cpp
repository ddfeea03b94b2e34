/*
 * Drives the installed hook through consult and checks which fault comes back, along with what the
 * scope recorded. The cases cover the kind and position of calls, precedence between overlapping
 * rules, removal of the hook at the end of the scope, and a scope without rules.
 */
#include "file_faults.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::testing_support {
namespace {

using skald::io_faults::consult;

Fault::Action action_of(IoOp op, std::size_t requested = 0) { return consult(op, requested).action; }

TEST(FaultScope, RulesPickTheirCallsByKindAndPosition) {
  FaultScope faults({on_nth(IoOp::write, 1, failure(29)), on_first(IoOp::read, 2, short_transfer(3)),
                     on_every(IoOp::rename, failure(5)), on_every(IoOp::reserve, absent())});
  std::vector<Fault::Action> writes, reads;
  for (int i = 0; i < 3; ++i) writes.push_back(action_of(IoOp::write, 10));
  for (int i = 0; i < 3; ++i) reads.push_back(action_of(IoOp::read, 20));
  EXPECT_EQ(writes, (std::vector{Fault::Action::none, Fault::Action::fail, Fault::Action::none}));
  EXPECT_EQ(reads,
            (std::vector{Fault::Action::short_transfer, Fault::Action::short_transfer, Fault::Action::none}));
  // This is write number 3, counted from 0, and the write rule covers number 1 alone, so the
  // default fault comes back with code 0.
  EXPECT_EQ(consult(IoOp::write).error_code, 0u);
  EXPECT_EQ(consult(IoOp::rename).error_code, 5u);
  EXPECT_EQ(consult(IoOp::rename).error_code, 5u);
  EXPECT_EQ(action_of(IoOp::open), Fault::Action::none);
  EXPECT_EQ(action_of(IoOp::reserve), Fault::Action::absent);

  EXPECT_EQ(faults.calls(IoOp::write), 4u);
  EXPECT_EQ(faults.requested(IoOp::read), (std::vector<std::size_t>{20, 20, 20}));
  EXPECT_EQ(faults.calls(IoOp::open), 1u);
  EXPECT_EQ(faults.injected(), 5u);  // one write, two reads, two renames; not the reservation
}

TEST(FaultScope, TheFirstMatchingRuleDecidesAndTheHookEndsWithTheScope) {
  {
    FaultScope faults({on_nth(IoOp::write, 0, short_transfer(1)), on_every(IoOp::write, failure(7))});
    // Both rules match write 0 and the earlier one wins; write 1 is past that rule's count of one
    // and falls to the second.
    EXPECT_EQ(consult(IoOp::write).max_bytes, 1u);
    EXPECT_EQ(consult(IoOp::write).error_code, 7u);
  }
  EXPECT_FALSE(skald::io_faults::hooked());
  EXPECT_EQ(action_of(IoOp::write), Fault::Action::none);
}

TEST(FaultScope, WithoutRulesItOnlyCounts) {
  FaultScope faults;
  EXPECT_EQ(action_of(IoOp::create), Fault::Action::none);
  // A call is recorded before the rules are searched, so it counts even when none matches.
  EXPECT_EQ(faults.calls(IoOp::create), 1u);
  EXPECT_EQ(faults.injected(), 0u);
}

}  // namespace
}  // namespace orvane::testing_support
