/*
 * Tests the generated bytes, the entries and the written file against each other. A small parser
 * written here from the file layout decodes the bytes, so a mistake in the serialiser is not
 * mirrored in the check. Other tests look at ranges and proportions over a large sample, at
 * dependence on the seed, and at the streaming writer, whose file must equal the in-memory bytes.
 */
#include "mprt_generator.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>

#include "file_contents.hpp"
#include "scratch_dir.hpp"
#include "skald/utf8.hpp"

namespace orvane {
namespace {

// Reads the low byte first. It does no bounds check, so the caller must make sure that four bytes
// follow `at`.
std::uint32_t u32_at(const std::vector<std::byte>& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::to_integer<std::uint32_t>(bytes[at + i]) << (8 * i);
  return v;
}

float f32_at(const std::vector<std::byte>& bytes, std::size_t at) {
  return std::bit_cast<float>(u32_at(bytes, at));
}

// Parses the bytes by the file layout alone, independently of the generator.
std::vector<GeneratedMprtEntry> parse(const std::vector<std::byte>& bytes) {
  EXPECT_GE(bytes.size(), 12u);
  EXPECT_EQ(u32_at(bytes, 0), 0x7472706Du);
  std::uint32_t count = u32_at(bytes, 8);
  std::vector<GeneratedMprtEntry> entries;
  std::size_t at = 12;
  for (std::uint32_t i = 0; i < count; ++i) {
    GeneratedMprtEntry e;
    while (at < bytes.size() && bytes[at] != std::byte{0}) e.name += static_cast<char>(bytes[at++]);
    // Steps over the zero byte that ends the name.
    ++at;
    EXPECT_LE(at + 28, bytes.size());
    // EXPECT_LE records a failure but carries on, so this break is what prevents reads past the
    // end. The 28 bytes are seven floats.
    if (at + 28 > bytes.size()) break;
    // The comma operator reads the float first, then advances.
    for (float& f : e.position) f = f32_at(bytes, at), at += 4;
    for (float& f : e.angles) f = f32_at(bytes, at), at += 4;
    e.scale = f32_at(bytes, at);
    at += 4;
    entries.push_back(std::move(e));
  }
  EXPECT_EQ(at, bytes.size()) << "bytes after the last entry";
  return entries;
}

// Compares floats by bit pattern, so 0 and -0 count as different and equal NaNs as the same.
bool same_bits(const GeneratedMprtEntry& a, const GeneratedMprtEntry& b) {
  auto bits = [](const GeneratedMprtEntry& e) {
    std::array<std::uint32_t, 7> out;
    for (int i = 0; i < 3; ++i) out[i] = std::bit_cast<std::uint32_t>(e.position[i]);
    for (int i = 0; i < 3; ++i) out[3 + i] = std::bit_cast<std::uint32_t>(e.angles[i]);
    out[6] = std::bit_cast<std::uint32_t>(e.scale);
    return out;
  };
  return a.name == b.name && bits(a) == bits(b);
}

TEST(MprtGenerator, BytesFollowTheFileLayoutAndMatchTheEntries) {
  const std::uint32_t count = 5000;
  auto bytes = generate_mprt(7, count);
  auto parsed = parse(bytes);
  auto entries = generate_mprt_entries(7, count);
  ASSERT_EQ(parsed.size(), count);
  ASSERT_EQ(entries.size(), count);
  for (std::uint32_t i = 0; i < count; ++i) ASSERT_TRUE(same_bits(parsed[i], entries[i])) << "entry " << i;
}

TEST(MprtGenerator, EntriesAreRealistic) {
  auto entries = generate_mprt_entries(42, 20000);
  std::set<std::string> names;
  std::size_t non_ascii = 0, foldered = 0, unit_scale = 0, yaw_only = 0;
  for (const auto& e : entries) {
    ASSERT_GE(e.name.size(), 8u) << e.name;
    ASSERT_LE(e.name.size(), 30u) << e.name;
    ASSERT_FALSE(skald::find_invalid_utf8(e.name).has_value()) << e.name;
    ASSERT_EQ(e.name.find('\0'), std::string::npos);
    names.insert(e.name);
    non_ascii += std::any_of(e.name.begin(), e.name.end(), [](char c) { return (c & 0x80) != 0; });
    foldered += e.name.find('/') != std::string::npos;
    for (float p : e.position) ASSERT_TRUE(std::isfinite(p));
    ASSERT_LE(std::fabs(e.position[0]), 4096.0f);
    ASSERT_LE(std::fabs(e.position[2]), 4096.0f);
    for (float a : e.angles) ASSERT_LE(std::fabs(a), 360.0f);
    ASSERT_GE(e.scale, 0.75f);
    ASSERT_LE(e.scale, 1.25f);
    unit_scale += e.scale == 1.0f;
    // A yaw that is a multiple of 90 is left out, since the axis-aligned kind can produce it as
    // well.
    yaw_only += e.angles[0] == 0.0f && e.angles[2] == 0.0f && std::fmod(e.angles[1], 90.0f) != 0.0f;
  }
  // Many distinct models, some with folders and letters outside ASCII, and a
  // mix of rotations and scales.
  EXPECT_GT(names.size(), 1000u);
  // The bounds sit well below what the odds give for 20000 entries: about 400 names outside ASCII,
  // 6000 with folders, 10000 scales of exactly 1 and 12000 free yaws.
  EXPECT_GT(non_ascii, 100u);
  EXPECT_GT(foldered, 3000u);
  EXPECT_GT(unit_scale, 5000u);
  EXPECT_GT(yaw_only, 5000u);
  EXPECT_LT(yaw_only, 20000u);
}

TEST(MprtGenerator, SameSeedSameBytesOtherSeedOtherBytes) {
  EXPECT_EQ(generate_mprt(3, 1000), generate_mprt(3, 1000));
  EXPECT_NE(generate_mprt(3, 1000), generate_mprt(4, 1000));
  // A shorter file is a prefix of a longer one from the same seed, header aside.
  auto longer = generate_mprt(3, 1000);
  auto shorter = generate_mprt(3, 10);
  // The first 12 bytes are skipped because the header holds the count, which differs.
  EXPECT_TRUE(std::equal(shorter.begin() + 12, shorter.end(), longer.begin() + 12));
}

TEST(MprtGenerator, ZeroEntriesIsJustTheHeader) {
  auto bytes = generate_mprt(1, 0);
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(u32_at(bytes, 8), 0u);
}

TEST(MprtGenerator, WrittenFileHoldsTheGeneratedBytes) {
  const testing_support::ScratchDir dir;
  const auto path = dir / "generated.mprt";
  // Bigger than one streaming chunk, so that several writes happen.
  auto written = write_generated_mprt(path, 11, 30000);
  // Each entry has at least 8 + 1 + 28 = 37 bytes, so 30000 of them exceed 1.1 MB, over sixteen
  // chunks of 64 KiB.
  ASSERT_TRUE(written) << written.error().message();
  const std::vector<std::byte> bytes = testing_support::read_std_bytes(path);
  EXPECT_EQ(*written, bytes.size());
  // Shows that no entry is lost or repeated where one chunk ends and the next begins.
  EXPECT_EQ(bytes, generate_mprt(11, 30000));
}

}  // namespace
}  // namespace orvane
