#include "convert.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mprt_builder.hpp"
#include "scratch_dir.hpp"
#include "skald/found_file.hpp"
#include "skald/utf16.hpp"
#include "skald/vorn_file.hpp"

namespace orvane {
namespace {

using namespace testing_support;
using skald::IoErrorKind;
using skald::VornNode;
using skald::VornNodeId;
using skald::VornPropertyType;

constexpr std::uint64_t kF = 0x534F54414B4C4546;  // the first hash of every tree

// ---------------------------------------------------------------------------
// The expected Vorn bytes, put together field by field.

void put_u64(Bytes& out, std::uint64_t v) {
  // The low half goes first, then the high half.
  put_u32(out, static_cast<std::uint32_t>(v));
  put_u32(out, static_cast<std::uint32_t>(v >> 32));
}
// Byte by byte: a range insert here trips a false -Wstringop-overflow in
// GCC 12 once the test is optimised across files.
void put_text(Bytes& out, std::string_view s) {
  for (const char c : s) out.push_back(static_cast<unsigned char>(c));
}
// Type code, name length, value count 1, name.
void put_property_header(Bytes& out, std::uint16_t type, std::string_view name) {
  // The type code is written low byte first: 0x7633 becomes 0x33, 0x76. The name length takes two
  // bytes as well, with the high one fixed at 0, so names here must stay shorter than 256 bytes.
  out.push_back(static_cast<unsigned char>(type));
  out.push_back(static_cast<unsigned char>(type >> 8));
  out.push_back(static_cast<unsigned char>(name.size()));
  out.push_back(0);
  put_u32(out, 1);
  put_text(out, name);
}

// One entry as it should appear in the output. The rotation is held as the bit patterns of its
// four floats, so the comparison allows no rounding difference; the single scale is written for
// all three axes; model_path is the finished path, not the short name of the input.
struct ExpectedEntry {
  float position[3];
  std::uint32_t rotation_bits[4];
  float scale;
  std::string model_path;
};

// Builds the records of all entries first, because the root's header comes before them in the file
// but holds their total size.
Bytes expected_vorn(const std::vector<ExpectedEntry>& entries) {
  Bytes records;
  // A node header takes 24 bytes: identifier 4, size 4, hash 8, property count 4 and child count
  // 4.
  std::uint32_t root_size = 24;
  std::uint64_t hash = kF + 1;
  for (const ExpectedEntry& e : entries) {
    // Header, then the one property: 8 bytes of property header, 1 for the name "p", the path and
    // its terminating zero. A 19-character path gives 24 + 8 + 1 + 19 + 1 = 53.
    const std::uint32_t file_size = 24 + 8 + 1 + static_cast<std::uint32_t>(e.model_path.size()) + 1;
    // The four brackets are p, r, s and rf, each as property header, name and value. A node's size
    // includes its children, so the file node counts here and again in root_size through
    // inst_size.
    const std::uint32_t inst_size = 24 + (8 + 1 + 12) + (8 + 1 + 16) + (8 + 1 + 12) + (8 + 2 + 8) + file_size;
    root_size += inst_size;
    put_text(records, "inst");
    put_u32(records, inst_size);
    put_u64(records, hash);
    put_u32(records, 4);  // properties
    put_u32(records, 1);  // children
    put_property_header(records, 0x7633, "p");
    for (float v : e.position) put_f32(records, v);
    put_property_header(records, 0x7634, "r");
    for (std::uint32_t b : e.rotation_bits) put_u32(records, b);
    put_property_header(records, 0x7633, "s");
    for (int i = 0; i < 3; ++i) put_f32(records, e.scale);
    put_property_header(records, 0x006C, "rf");
    // The reference holds the hash of the file node written right after it, which is one above
    // that of its inst.
    put_u64(records, hash + 1);
    put_text(records, "file");
    put_u32(records, file_size);
    put_u64(records, hash + 1);
    put_u32(records, 1);
    put_u32(records, 0);
    put_property_header(records, 0x0073, "p");
    put_text(records, e.model_path);
    records.push_back(0);
    // Each entry uses two hashes, one for the inst and one for its file.
    hash += 2;
  }
  Bytes out;
  // The file header is 16 bytes: the four characters and three 32-bit numbers.
  put_text(out, "vorn");
  put_u32(out, 1);  // version
  put_u32(out, 1);  // roots
  put_u32(out, 0);  // reserved
  put_text(out, "root");
  put_u32(out, root_size);
  put_u64(out, kF);
  put_u32(out, 0);
  put_u32(out, static_cast<std::uint32_t>(entries.size()));
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// Equal bytes, or a message naming the first difference.
::testing::AssertionResult same_bytes(const Bytes& actual, const Bytes& expected) {
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  // Both ends must be reached: if one sequence is only the beginning of the other, the loop also
  // stops without a differing byte, and the message then shows "end" for the shorter one.
  if (i == actual.size() && i == expected.size()) return ::testing::AssertionSuccess();
  auto at = [i](const Bytes& b) { return i < b.size() ? std::to_string(b[i]) : std::string("end"); };
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at offset " << i
         << ": " << at(actual) << " instead of " << at(expected);
}

// The sine and cosine of 45 degrees, half of the 90-degree turns used below; a quaternion holds
// the half angle.
constexpr std::uint32_t kHalfSqrt2 = 0x3F3504F3;  // 0.70710677
constexpr std::uint32_t kOne = 0x3F800000;

// ---------------------------------------------------------------------------

TEST(MprtOutputPath, StemPlusMapBesideTheInput) {
  // For "..mprt" the last dot starts the extension, so the stem is 6 - 4 - 1 = 1 character, the
  // single dot, and the name becomes "._map.vorn". The last two cases show that what follows the
  // file name is dropped.
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"/maps/name.mprt", "/maps/name_map.vorn"},
      {"name.mprt", "name_map.vorn"},
      {"sub/dir/name.mprt", "sub/dir/name_map.vorn"},
      {"/maps/.x.mprt", "/maps/.x_map.vorn"},
      {"/maps/tree.lod.mprt", "/maps/tree.lod_map.vorn"},
      {"/maps/bridge.2.mprt", "/maps/bridge.2_map.vorn"},
      {"/maps/..mprt", "/maps/._map.vorn"},
      {"maps/name.mprt/.", "maps/name_map.vorn"},
      {"maps/name.mprt//", "maps/name_map.vorn"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mprt_output_path(std::string_view(c.input), PathStyle::posix), c.output) << c.input;
  }
  // The views are spelled out because the template cannot deduce its character type from a plain
  // literal.
  EXPECT_EQ(mprt_output_path(std::string_view("/"), PathStyle::posix), std::nullopt);
  EXPECT_EQ(mprt_output_path(std::string_view("maps/.."), PathStyle::posix), std::nullopt);
}

TEST(MprtOutputPath, WindowsNamesFollowTheSelectionRules) {
  // Separators in the directory part are kept as written, even when both kinds are mixed, and
  // "D:foo.mprt" keeps its drive prefix without gaining a separator.
  const struct {
    std::u16string_view input;
    std::u16string_view output;
  } cases[] = {
      {uR"(D:\maps\name.mprt)", uR"(D:\maps\name_map.vorn)"},
      {uR"(w\foo.mprt\.)", uR"(w\foo_map.vorn)"},
      {uR"(w\foo.mprt\.\\)", uR"(w\foo_map.vorn)"},
      {u"w/sub\\foo.mprt", u"w/sub\\foo_map.vorn"},
      {u"D:foo.mprt", u"D:foo_map.vorn"},
      {uR"(\\server\share\a.b.mprt)", uR"(\\server\share\a.b_map.vorn)"},
      {uR"(\\?\C:\maps\tree.lod.mprt)", uR"(\\?\C:\maps\tree.lod_map.vorn)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mprt_output_path(c.input, PathStyle::windows), c.output) << skald::utf16_to_utf8(c.input);
  }
  // A drive, a root, a parent reference and a bare network share leave no file name to build an
  // output from.
  for (std::u16string_view no_name : {u"D:", uR"(D:\)", uR"(w\..)", uR"(\\server\share)"}) {
    EXPECT_EQ(mprt_output_path(no_name, PathStyle::windows), std::nullopt) << skald::utf16_to_utf8(no_name);
  }
}

// Names that differ only where they are not valid Unicode must keep their
// difference in their outputs, or one file would replace the other.
TEST(MprtOutputPath, InvalidTextInTheStemIsKeptExactly) {
  EXPECT_EQ(mprt_output_path(std::string_view("maps/level\xFF.mprt"), PathStyle::posix),
            "maps/level\xFF_map.vorn");
  EXPECT_EQ(mprt_output_path(std::string_view("maps/level\xFE.mprt"), PathStyle::posix),
            "maps/level\xFE_map.vorn");
  // The literal is split because the b would otherwise be read as one more hexadecimal digit of
  // the escape.
  const std::u16string high =
      u"maps\\a\xD800"
      u"b.mprt";
  const std::u16string low =
      u"maps\\a\xDC00"
      u"b.mprt";
  EXPECT_EQ(mprt_output_path(std::u16string_view(high), PathStyle::windows),
            u"maps\\a\xD800"
            u"b_map.vorn");
  EXPECT_EQ(mprt_output_path(std::u16string_view(low), PathStyle::windows),
            u"maps\\a\xDC00"
            u"b_map.vorn");
  // The same through the native path type, as the conversion uses it.
#ifdef _WIN32
  EXPECT_EQ(mprt_output_path(std::filesystem::path(std::wstring(L"maps\\a\xD800"
                                                                L"b.mprt"))),
            std::filesystem::path(std::wstring(L"maps\\a\xD800"
                                               L"b_map.vorn")));
  // The overload for native paths has to drop the trailing "." too.
  EXPECT_EQ(mprt_output_path(std::filesystem::path(std::wstring(L"w\\foo.mprt\\."))),
            std::filesystem::path(std::wstring(L"w\\foo_map.vorn")));
#else
  EXPECT_EQ(mprt_output_path(std::filesystem::path("maps/level\xFF.mprt")),
            std::filesystem::path("maps/level\xFF_map.vorn"));
#endif
}

TEST(BuildMprtScene, NodesPropertiesAndHashesInCreationOrder) {
  MprtFile file;
  file.entries.push_back({"a/a_LOD0.vorn", {1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2}});
  file.entries.push_back({"b/b_LOD0.vorn", {4, 5, 6}, {0.5f, 0.5f, 0.5f, 0.5f}, {3, 3, 3}});
  VornNode root = build_mprt_scene(std::move(file));
  // The function takes a reference and consumes the entries in place, so the caller's own list is
  // the one left empty.
  EXPECT_TRUE(file.entries.empty());  // NOLINT(bugprone-use-after-move): consuming is the contract
  EXPECT_EQ(root.identifier(), VornNodeId::root);
  EXPECT_EQ(root.hash(), kF);
  EXPECT_TRUE(root.properties().empty());
  ASSERT_EQ(root.children().size(), 2u);
  // Counts entries to follow the hashes: entry 0 has kF + 1 and kF + 2, entry 1 has kF + 3 and kF
  // + 4.
  std::uint64_t k = 0;
  for (const VornNode& inst : root.children()) {
    EXPECT_EQ(inst.identifier(), VornNodeId::inst);
    EXPECT_EQ(inst.hash(), kF + 1 + 2 * k);
    std::vector<std::string> names;
    std::vector<VornPropertyType> types;
    for (const auto& p : inst.properties()) {
      names.emplace_back(p.name());
      types.push_back(p.type());
      EXPECT_EQ(p.value_count(), 1u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"p", "r", "s", "rf"}));
    EXPECT_EQ(types, (std::vector<VornPropertyType>{VornPropertyType::v3, VornPropertyType::v4,
                                                    VornPropertyType::v3, VornPropertyType::l}));
    ASSERT_EQ(inst.children().size(), 1u);
    const VornNode& model = *inst.children().begin();
    EXPECT_EQ(model.identifier(), VornNodeId::file);
    EXPECT_EQ(model.hash(), kF + 2 + 2 * k);
    // The reference is the fourth property, added last because it needs the hash of a child that
    // must exist first.
    const auto& rf = *std::next(inst.properties().begin(), 3);
    EXPECT_EQ(std::get<std::uint64_t>(rf.values()[0]), kF + 2 + 2 * k);
    ASSERT_EQ(model.properties().size(), 1u);
    EXPECT_EQ(std::get<std::string>(model.properties().begin()->values()[0]),
              k == 0 ? "a/a_LOD0.vorn" : "b/b_LOD0.vorn");
    EXPECT_TRUE(model.children().empty());
    ++k;
  }
}

// GoogleTest makes a new fixture object for each test, so no test sees the ScratchDir object of
// another.
class ConvertTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
};

TEST_F(ConvertTest, WritesTheWorkedExample) {
  const auto input = dir_ / "level.mprt";
  // A raw entry lists the name, the position, three angles in degrees and the scale. The 90 in the
  // first angle gives the quaternion (0.7071, 0, 0, 0.7071).
  write_file(input, mprt_bytes({{"rock", 1, 2, 3, 90, 0, 0, 2}}));
  auto r = convert_mprt_file(input);
  ASSERT_TRUE(r) << r.error().message();
  const Bytes written = read_file(dir_ / "level_map.vorn");
  // 16 for the file header, 24 for the root and 162 for the inst, of which 53 are its file node.
  EXPECT_EQ(written.size(), 202u);
  EXPECT_TRUE(same_bytes(
      written, expected_vorn({{{1, 2, 3}, {kHalfSqrt2, 0, 0, kHalfSqrt2}, 2, "rock/rock_LOD0.vorn"}})));
}

TEST_F(ConvertTest, ZeroEntriesGiveABareRoot) {
  const auto input = dir_ / "empty.mprt";
  write_file(input, mprt_header(0));
  ASSERT_TRUE(convert_mprt_file(input));
  const Bytes written = read_file(dir_ / "empty_map.vorn");
  // Only the 16-byte file header and the 24-byte root node remain.
  EXPECT_EQ(written.size(), 40u);
  EXPECT_TRUE(same_bytes(written, expected_vorn({})));
}

TEST_F(ConvertTest, EntriesInOrderWithHashesCountingUpEveryFile) {
  // The three entries turn about a different axis each or not at all, so swapped quaternion
  // components would show. The empty name is no error: it yields "/_LOD0.vorn".
  const std::vector<RawEntry> raw = {
      {"rock", 1, 2, 3, 0, 0, 0, 1}, {"", -1, 0, 5, 0, 90, 0, 0.5f}, {"rock", 0, 0, 0, 0, 0, 90, 3}};
  const Bytes expected = expected_vorn({
      {{1, 2, 3}, {0, 0, 0, kOne}, 1, "rock/rock_LOD0.vorn"},
      {{-1, 0, 5}, {0, kHalfSqrt2, 0, kHalfSqrt2}, 0.5f, "/_LOD0.vorn"},
      {{0, 0, 0}, {0, 0, kHalfSqrt2, kHalfSqrt2}, 3, "rock/rock_LOD0.vorn"},
  });
  // Two inputs in one run: the second starts again at the first hash.
  for (const char* name : {"one", "two"}) {
    const auto input = dir_ / (std::string(name) + ".mprt");
    write_file(input, mprt_bytes(raw));
    ASSERT_TRUE(convert_mprt_file(input));
    EXPECT_TRUE(same_bytes(read_file(dir_ / (std::string(name) + "_map.vorn")), expected)) << name;
  }
}

TEST_F(ConvertTest, ReconversionIsByteIdenticalAndReplacesTheOldFile) {
  const auto input = dir_ / "map.mprt";
  const auto output = dir_ / "map_map.vorn";
  write_file(output, Bytes(100000, 0xAB));  // longer than the new content
  std::vector<RawEntry> raw;
  for (int i = 0; i < 3000; ++i)
    raw.push_back({"crate" + std::to_string(i), float(i), 0, 0, 0, float(i), 0, 1});
  write_file(input, mprt_bytes(raw));
  ASSERT_TRUE(convert_mprt_file(input));
  const Bytes first = read_file(output);
  // This run meets the output of the first one and has to replace it with the same bytes.
  ASSERT_TRUE(convert_mprt_file(input));
  EXPECT_TRUE(same_bytes(read_file(output), first));
  EXPECT_GT(first.size(), 8192u);
  // The old file was filled with 0xAB, so a leading 'v' shows that its start was replaced.
  EXPECT_EQ(first[0], 'v');
}

TEST_F(ConvertTest, FailingInputLeavesTheExistingOutputUntouched) {
  const auto output = dir_ / "broken_map.vorn";
  const Bytes old = {'o', 'l', 'd'};
  write_file(output, old);
  Bytes truncated = mprt_header(5);  // claims five, holds two
  put_entry(truncated, {"a"});
  put_entry(truncated, {"b"});
  const struct {
    const char* what;
    Bytes bytes;
    IoErrorKind kind;
  } cases[] = {
      {"too few entries", truncated, IoErrorKind::unexpected_eof},
      {"bad magic", {'M', 'P', 'R', 'T', 0, 0, 0, 0, 0, 0, 0, 0}, IoErrorKind::invalid_data},
  };
  // The old output must survive both a failure at the header and one after some entries were
  // already read; the error kind tells the two apart.
  for (const auto& c : cases) {
    write_file(dir_ / "broken.mprt", c.bytes);
    auto r = convert_mprt_file(dir_ / "broken.mprt");
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
    EXPECT_EQ(read_file(output), old) << c.what;
  }
  // Without an earlier output, none is created.
  write_file(dir_ / "fresh.mprt", truncated);
  EXPECT_FALSE(convert_mprt_file(dir_ / "fresh.mprt"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "fresh_map.vorn"));
  // A missing input fails on opening, before anything is written.
  EXPECT_FALSE(convert_mprt_file(dir_ / "missing.mprt"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing_map.vorn"));
}

TEST_F(ConvertTest, DottedNamesWriteSeparateFiles) {
  // Only the last extension is removed, so "tree.lod" and "tree.old" remain different stems and
  // neither conversion replaces the other's output.
  write_file(dir_ / "tree.lod.mprt", mprt_bytes({{"a"}}));
  write_file(dir_ / "tree.old.mprt", mprt_bytes({{"b"}, {"c"}}));
  ASSERT_TRUE(convert_mprt_file(dir_ / "tree.lod.mprt"));
  ASSERT_TRUE(convert_mprt_file(dir_ / "tree.old.mprt"));
  EXPECT_TRUE(same_bytes(read_file(dir_ / "tree.lod_map.vorn"),
                         expected_vorn({{{0, 0, 0}, {0, 0, 0, kOne}, 1, "a/a_LOD0.vorn"}})));
  EXPECT_TRUE(same_bytes(read_file(dir_ / "tree.old_map.vorn"),
                         expected_vorn({{{0, 0, 0}, {0, 0, 0, kOne}, 1, "b/b_LOD0.vorn"},
                                        {{0, 0, 0}, {0, 0, 0, kOne}, 1, "c/c_LOD0.vorn"}})));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tree.vorn"));
}

TEST_F(ConvertTest, OutputThatCannotBeWrittenIsAnError) {
  // A directory stands where the output should go.
  std::filesystem::create_directory(dir_ / "blocked_map.vorn");
  // The input itself is valid, so the error can come only from the writing step.
  write_file(dir_ / "blocked.mprt", mprt_bytes({{"a"}}));
  auto r = convert_mprt_file(dir_ / "blocked.mprt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoErrorKind::system);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "blocked_map.vorn"));
}

TEST_F(ConvertTest, AnOutputThatIsAnInputIsRefusedAndKeepsItsBytes) {
  // The output is a second name of the input itself, or of another input
  // of the batch; the batch's list may or may not hold the input.
  const Bytes input = mprt_bytes({{"a"}});
  write_file(dir_ / "self.mprt", input);
  std::filesystem::create_hard_link(dir_ / "self.mprt", dir_ / "self_map.vorn");
  write_file(dir_ / "other.mprt", input);
  write_file(dir_ / "mine.mprt", input);
  std::filesystem::create_hard_link(dir_ / "other.mprt", dir_ / "mine_map.vorn");
  std::vector<skald::FileIdentity> batch;
  for (const char* name : {"self.mprt", "other.mprt"})
    batch.push_back(skald::find_file(dir_ / name)->identity);
  std::ranges::sort(batch);
  const struct {
    const char* input;
    std::vector<skald::FileIdentity> listed;
  } cases[] = {
      {"self.mprt", {}},
      {"self.mprt", batch},
      {"mine.mprt", batch},
  };
  for (const auto& c : cases) {
    auto r = convert_mprt_file(dir_ / c.input, {.other_inputs = c.listed});
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().kind, IoErrorKind::system) << c.input;
  }
  EXPECT_EQ(read_file(dir_ / "self.mprt"), input);
  EXPECT_EQ(read_file(dir_ / "other.mprt"), input);
  EXPECT_TRUE(std::filesystem::equivalent(dir_ / "self.mprt", dir_ / "self_map.vorn"));
  EXPECT_TRUE(std::filesystem::equivalent(dir_ / "other.mprt", dir_ / "mine_map.vorn"));
}

}  // namespace
}  // namespace orvane
