#include "map_instances.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace orvane::dump {
namespace {

// Names that all share one std::hash (libstdc++'s, a Murmur hash): an
// 8-byte block b enters it as h = (h ^ f(b)) * m with f invertible, and
// multiplying by an odd m keeps a difference in the top bit alone. So two
// consecutive blocks whose f differ there both cancel, whatever h was, and
// each of `pairs` such choices doubles the names: 2^pairs of them.
std::vector<std::string> names_of_one_std_hash(int pairs) {
  constexpr std::uint64_t m = 0xC6A4A7935BD1E995;
  std::uint64_t m_inverse = m;  // by Newton's iteration, modulo 2^64
  for (int i = 0; i < 6; ++i) m_inverse *= 2 - m * m_inverse;
  auto shift_mix = [](std::uint64_t v) { return v ^ (v >> 47); };
  auto f = [&](std::uint64_t b) { return shift_mix(b * m) * m; };
  auto f_inverse = [&](std::uint64_t v) { return shift_mix(v * m_inverse) * m_inverse; };
  auto bytes = [](std::uint64_t first, std::uint64_t second) {
    char text[16];
    std::memcpy(text, &first, 8);
    std::memcpy(text + 8, &second, 8);
    return std::string(text, 16);
  };
  std::vector<std::string> names = {""};
  for (int p = 0; p < pairs; ++p) {
    std::uint64_t a1;
    std::uint64_t a2;
    std::memcpy(&a1, "models/a", 8);
    std::memcpy(&a2, "_LOD0/xx", 8);
    a1 += static_cast<std::uint64_t>(p);
    const std::uint64_t top = std::uint64_t{1} << 63;
    const std::string one = bytes(a1, a2);
    const std::string other = bytes(f_inverse(f(a1) ^ top), f_inverse(f(a2) ^ top));
    std::vector<std::string> doubled;
    for (const std::string& name : names) {
      doubled.push_back(name + one);
      doubled.push_back(name + other);
    }
    names = std::move(doubled);
  }
  return names;
}

TEST(ModelTable, NumbersEachPathOnceInOrderOfFirstUse) {
  ModelTable models;
  EXPECT_EQ(models.intern("rock"), 0u);
  EXPECT_EQ(models.intern("tree"), 1u);
  EXPECT_EQ(models.intern("rock"), 0u);
  const std::vector<std::string_view> paths = {"tree", "bush", "", "bush"};
  std::vector<std::uint32_t> numbers(paths.size());
  models.intern_all(paths, numbers);
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3, 2}));
  EXPECT_EQ(models.path(2), "bush");
  EXPECT_EQ(models.size(), 4u);
}

// 2^17 paths crafted to share one unkeyed hash: each still costs the table
// a probe or two, not a walk past every path before it.
TEST(ModelTable, PathsOfOneUnkeyedHashDoNotCrowdIt) {
  const std::vector<std::string> names = names_of_one_std_hash(17);
  ASSERT_EQ(names.size(), std::size_t{1} << 17);
#if defined(__GLIBCXX__)
  if constexpr (sizeof(std::size_t) == 8) {
    // The names are as hostile as they are meant to be.
    const std::size_t first = std::hash<std::string_view>{}(names[0]);
    for (const std::string& name : names) ASSERT_EQ(std::hash<std::string_view>{}(name), first);
  }
#endif
  ModelTable models;
  std::vector<std::string_view> paths(names.begin(), names.end());
  std::vector<std::uint32_t> numbers(paths.size());
  models.intern_all(std::span(paths).first(paths.size() / 2), std::span(numbers).first(paths.size() / 2));
  for (std::size_t i = paths.size() / 2; i < paths.size(); ++i) numbers[i] = models.intern(paths[i]);
  for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], i);
  EXPECT_EQ(models.intern(names[12345]), 12345u);
  EXPECT_LT(models.probes(), 4 * names.size());
}

}  // namespace
}  // namespace orvane::dump
