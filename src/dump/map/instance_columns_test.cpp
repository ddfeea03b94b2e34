// The columns hold what was added, compactly, and their model table numbers
// paths alike before and after it gives back its lookups.
#include "instance_columns.hpp"

#include <gtest/gtest.h>

#include <string>

#include "rotation.hpp"

namespace orvane::dump {
namespace {

TEST(InstanceColumns, HoldWhatWasAddedUniformOrNot) {
  InstanceColumns columns;
  columns.add("a", {1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2});
  EXPECT_TRUE(columns.uniform_scale());
  columns.add("b", {4, 5, 6}, {0, 1, 0, 0}, {1, 2, 3});
  EXPECT_FALSE(columns.uniform_scale());
  EXPECT_EQ(columns.scale(0), (std::array<float, 3>{2, 2, 2}));
  EXPECT_EQ(columns.scale(1), (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(columns.rotation(1), (std::array<float, 4>{0, 1, 0, 0}));
  EXPECT_EQ(columns.position(1), (std::array<float, 3>{4, 5, 6}));
  EXPECT_EQ(columns.models().path(columns.model(1)), "b");
}

TEST(InstanceColumns, AnMprtEntrysRotationIsComputedFromItsAngles) {
  InstanceColumns columns;
  const std::array<float, 3> angles{10, 20, 30};
  columns.add_read_entry({"m/m_LOD0.vorn", {1, 2, 3}, {}, {4, 4, 4}}, angles);
  EXPECT_EQ(columns.rotation(0), angles_to_quaternion(10, 20, 30));
  EXPECT_TRUE(columns.has_angles());
}

TEST(InstanceColumns, ModelNumbersStayAfterTheLookupsAreGivenBack) {
  InstanceColumns columns;
  for (int i = 0; i < 1000; ++i)
    columns.add("m" + std::to_string(i % 300), {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
  columns.finish();
  EXPECT_EQ(columns.models().size(), 300u);
  for (int i = 0; i < 1000; ++i)
    EXPECT_EQ(columns.models().path(columns.model(i)), "m" + std::to_string(i % 300));
  // Adding after it: known paths keep their numbers, new ones get the next.
  columns.add("m7", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
  columns.add("new", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
  EXPECT_EQ(columns.model(1000), columns.model(7));
  EXPECT_EQ(columns.model(1001), 300u);
}

}  // namespace
}  // namespace orvane::dump
