/*
 * Checks that model_name undoes model_path_parts and gives nothing for near misses.
 */
#include "model_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

TEST(ModelPath, NameReadsBackFromEveryJoinedPath) {
  // The empty name joins to "/_LOD0.vorn" and must read back as an empty value, not nullopt.
  for (std::string_view name : {"", "rock", "env/ground/cobble", "a/b", "\xc3\xa9t\xc3\xa9"}) {
    std::string path;
    for (std::string_view part : model_path_parts(name)) path += part;
    EXPECT_EQ(model_name(path), name) << path;
  }
}

TEST(ModelPath, PathsOfOtherFormsHaveNoName) {
  // rock/roc fails on parity (8 characters), rockxrock on the separator, ab/ba on unequal halves.
  for (std::string_view path : {"rock_LOD0.vorn", "rock/rock_LOD1.vorn", "rock/roc_LOD0.vorn",
                                "rock/rock_LOD0.vorn.bak", "rockxrock_LOD0.vorn", "ab/ba_LOD0.vorn", ""}) {
    EXPECT_EQ(model_name(path), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace orvane
