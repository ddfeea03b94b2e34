/*
 * Pins the text on both sides of each unit change, along with zero, a negative value and the
 * largest count.
 */
#include "duration.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using std::chrono::nanoseconds;

TEST(FormatDuration, Table) {
  // 999'999'999 must stay in milliseconds rather than round up to 1s, and 1'500'000'020 must keep
  // its inner zeros while losing the final one.
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {2'000'000'000, "2s"},
      {2'340'000'000, "2.34s"},
      {83'000'000'005, "83.000000005s"},
      {12'345'000, "12.345ms"},
      {1'500, "1.5\u00B5s"},
      {999, "999ns"},
      {0, "0ns"},
      {1'500'000'000, "1.5s"},
      {1'500'000'020, "1.50000002s"},
      {1'000'000'000, "1s"},
      {999'999'999, "999.999999ms"},
      {1'000'000, "1ms"},
      {1'000'001, "1.000001ms"},
      {999'999, "999.999\u00B5s"},
      {1'000, "1\u00B5s"},
      {1'001, "1.001\u00B5s"},
      {1, "1ns"},
      {3'725'000'000'000, "3725s"},  // no unit above the second
      {-5, "0ns"},
      {INT64_MAX, "9223372036.854775807s"},
  };
  for (const auto& [ns, text] : cases) EXPECT_EQ(format_duration(nanoseconds(ns)), text) << ns;
}

}  // namespace
}  // namespace orvane
