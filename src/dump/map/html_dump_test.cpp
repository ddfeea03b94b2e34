/*
 * Builds small maps in memory or on disk, has them written as HTML pages and takes those pages
 * apart again. The helpers cut one script element out of a page and decode its base64 back to
 * bytes or 32-bit patterns, which are compared with the values that went in. The HtmlDump tests
 * call the writing functions directly; the HtmlMode tests run the whole command through the
 * fixture and so cover exit status and error text too. The tests of invalid files first run
 * another form of the command and then expect the HTML form to give the same error and no page.
 */
#include "html_dump.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dump_run_test_fixture.hpp"
#include "instance_diff.hpp"
#include "mprt_builder.hpp"
#include "rotation.hpp"
#include "skald/vorn_file.hpp"
#include "skald/vorn_node.hpp"
#include "vorn_dump.hpp"

namespace orvane::dump {
namespace {

namespace fs = std::filesystem;
using skald::VornNodeId;
using skald::VornPropertyType;
using testing_support::RawEntry;

// Takes the file through its serialized bytes, because dump_vorn_html consumes checked records and
// not a VornFile. Both value() calls assume success, so `file` must be one that serializes and
// passes the check.
std::string page_of(const skald::VornFile& file, std::string_view shown) {
  std::string page;
  DumpOutput out([&](std::string_view text) {
    page += text;
    return true;
  });
  auto bytes = file.to_bytes();
  auto records = skald::check_vorn_bytes(bytes.value());
  dump_vorn_html(std::move(records).value(), shown, out);
  // Flushed before the return so that `page` holds all the text that was written.
  out.flush();
  return page;
}

// The text of the script element with id `id`.
std::string element(const std::string& page, const std::string& id) {
  // The match includes the closing '>', so the id must be the last attribute of its tag.
  const std::string open = "id=\"" + id + "\">";
  const std::size_t start = page.find(open);
  // A marker in place of an empty string, so that a test can tell an absent element from one that
  // is present and holds nothing, as the change columns of an empty diff do.
  if (start == std::string::npos) return "(missing)";
  const std::size_t end = page.find("</script>", start);
  return page.substr(start + open.size(), end - start - open.size());
}

std::vector<std::uint8_t> from_base64(std::string_view text) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    // Bits already taken are not cleared; they move up and out of the unsigned value, and the cast
    // to one byte below hides those still there.
    group = group << 6 | static_cast<std::uint32_t>(kAlphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(group >> bits));
    }
  }
  return out;
}

// The little-endian binary32 bit patterns of a column.
std::vector<std::uint32_t> column_bits(const std::string& page, const std::string& id) {
  const std::vector<std::uint8_t> bytes = from_base64(element(page, id));
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    // The top byte is made unsigned before the shift, so that a set sign bit does not pass through
    // int: 00 00 80 C0 gives 0xC0800000, which is -4. A tail of fewer than four bytes is ignored
    // by the loop's condition.
    out.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                  static_cast<std::uint32_t>(bytes[i + 3]) << 24);
  }
  return out;
}

// Bit patterns are compared instead of floats because NaN would not equal itself and -0 would
// equal 0.
std::vector<std::uint32_t> float_bits(std::initializer_list<float> values) {
  std::vector<std::uint32_t> out;
  for (float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
  return out;
}

// Adds an instance with one file child. The instance names that child by its hash in "rf", so the
// hash is taken once the child's path is set.
void add_instance(skald::VornNode& root, skald::VornVec3 p, skald::VornVec4 r, skald::VornVec3 s,
                  std::string_view model) {
  skald::VornNode& inst = root.add_child(VornNodeId::inst);
  inst.add_property(VornPropertyType::v3, "p").append(p);
  inst.add_property(VornPropertyType::v4, "r").append(r);
  inst.add_property(VornPropertyType::v3, "s").append(s);
  skald::VornNode& file = inst.add_child(VornNodeId::file);
  file.add_property(VornPropertyType::s, "p").append_string(model);
  inst.add_property(VornPropertyType::l, "rf").append(file.hash());
}

TEST(HtmlDump, VornPageHoldsEveryInstanceOnceInColumns) {
  skald::VornNode root = skald::VornNode::make_root();
  add_instance(root, {1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2}, "rock/rock_LOD0.vorn");
  add_instance(root, {-4, 0.5f, 1e20f}, {0.5f, -0.5f, 0.5f, -0.5f}, {1, 1, 1}, "tree/tree_LOD0.vorn");
  add_instance(root, {7, 8, 9}, {0, 0, 0, 1}, {2, 3, 2}, "rock/rock_LOD0.vorn");
  // "rf" names the second file child, not the first.
  skald::VornNode& odd = root.add_child(VornNodeId::inst);
  // This instance gets no "r" and no "s", which is what puts NaN in its rotation and scale below.
  odd.add_property(VornPropertyType::v3, "p").append(skald::VornVec3{0, 0, 0});
  // The decoy has to stay out of modelList: a writer that took the first file child would list it
  // in place of bush.
  odd.add_child(VornNodeId::file).add_property(VornPropertyType::s, "p").append_string("decoy");
  skald::VornNode& named = odd.add_child(VornNodeId::file);
  named.add_property(VornPropertyType::s, "p").append_string("bush/bush_LOD0.vorn");
  odd.add_property(VornPropertyType::l, "rf").append(named.hash());
  skald::VornFile file;
  file.add_root(std::move(root));

  const std::string page = page_of(file, "level_map.vorn");
  const std::string_view page_template = map_view_template();
  const std::size_t marker = page_template.find("<!--ORVANE-MAP-DATA-->");
  const std::size_t loading = page_template.find("<!--ORVANE-MAP-LOADING-->");
  ASSERT_NE(marker, std::string_view::npos);
  // The order matters for the next step, where the length between the two markers is an unsigned
  // difference that would wrap if the loading marker came second.
  ASSERT_LT(loading, marker);
  // The loading message names the file and its count as the first markup.
  const std::string before = std::string(page_template.substr(0, loading)) + "level_map.vorn, 4 instances" +
                             std::string(page_template.substr(loading + 25, marker - loading - 25));
  // 25 and 22 are the lengths of the loading and data markers. Apart from what replaces them, the
  // page must be the template unchanged.
  EXPECT_TRUE(page.starts_with(before));
  EXPECT_TRUE(page.ends_with(page_template.substr(marker + 22)));

  // Three models serve four instances, since rock is listed once. With namePath, "rock" stands for
  // "rock" + "/" + "rock" + "_LOD0.vorn". The last pieces use the delimiter x because their text
  // holds )" itself, which would end a plain raw string.
  EXPECT_EQ(
      element(page, "map-meta"),
      R"({"path":"level_map.vorn","format":"vorn","count":4,"modelBytes":1,"uniformScale":false,)"
      R"("angles":false,"models":"names","namePath":["/","_LOD0.vorn"],"modelList":["rock","tree","bush"],)"
      // What the check finds, each finding with the text form's line.
      R"x("problems":{"total":1,"counts":{"not-finite":1},"list":[{"kind":"not-finite","indices":[3],)x"
      R"x("line":"not-finite 3 \"bush/bush_LOD0.vorn\": rotation (nan(0x7fc00000), nan(0x7fc00000), )x"
      R"x(nan(0x7fc00000), nan(0x7fc00000)), scale (nan(0x7fc00000), nan(0x7fc00000), nan(0x7fc00000))"}]}})x");
  EXPECT_EQ(column_bits(page, "map-position"), float_bits({1, 2, 3, -4, 0.5f, 1e20f, 7, 8, 9, 0, 0, 0}));
  const float nan = std::bit_cast<float>(0x7FC00000u);
  EXPECT_EQ(column_bits(page, "map-rotation"),
            float_bits({0, 0, 0, 1, 0.5f, -0.5f, 0.5f, -0.5f, 0, 0, 0, 1, nan, nan, nan, nan}));
  // One scale is not uniform, so all keep three values; a missing one is NaN.
  EXPECT_EQ(column_bits(page, "map-scale"), float_bits({2, 2, 2, 1, 1, 1, 2, 3, 2, nan, nan, nan}));
  // Models are numbered in order of first use, so the third instance gets rock's 0 again. Three
  // models fit in one byte each.
  EXPECT_EQ(from_base64(element(page, "map-model")), (std::vector<std::uint8_t>{0, 1, 0, 2}));
  // The whole element is left out when there are no stored angles, in agreement with
  // "angles":false.
  EXPECT_EQ(page.find("map-angles"), std::string::npos);
}

// The same entry is written twice, with and without its angles. The quaternion column must be the
// same both times; an empty span leaves out only the angles element.
TEST(HtmlDump, MprtPageHoldsTheQuaternionAndTheStoredAnglesWhenKnown) {
  MprtFile file;
  file.entries.push_back({"rock/rock_LOD0.vorn", {1, 2, 3}, {0.70710677f, 0, 0, 0.70710677f}, {1, 1, 1}});
  const float angles[] = {90, 0, 0};
  for (const bool known : {true, false}) {
    std::string page;
    DumpOutput out([&](std::string_view text) {
      page += text;
      return true;
    });
    dump_mprt_html(file, known ? std::span<const float>(angles) : std::span<const float>(), "a.mprt", out);
    out.flush();
    EXPECT_EQ(column_bits(page, "map-rotation"), float_bits({0.70710677f, 0, 0, 0.70710677f}));
    if (known) {
      EXPECT_EQ(column_bits(page, "map-angles"), float_bits({90, 0, 0}));
    } else {
      EXPECT_EQ(element(page, "map-angles"), "(missing)");
    }
  }
}

TEST(HtmlDump, NamesAreWrittenAsTheTextFormShowsThem) {
  // A right-to-left override, a line separator, a control, a quote and a
  // backslash: each shown as the text form shows it.
  const std::string name =
      "a\u202Eb\u2028c\x01"  // NOLINT(misc-misleading-bidirectional): the override is what the test is about
      "d\"e\\f";
  const std::string shown = R"(a\\u202eb\\u2028c\\u0001d\\\"e\\\\f)";
  skald::VornNode root = skald::VornNode::make_root();
  add_instance(root, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, name + "/" + name + "_LOD0.vorn");
  // The first path has the form N/N_LOD0.vorn and this one has not. One such path is enough to
  // make the page carry all paths whole, hence "paths" below.
  add_instance(root, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, name);
  skald::VornFile file;
  file.add_root(std::move(root));
  const std::string meta = element(page_of(file, name + ".vorn"), "map-meta");
  // Compared only up to the problems member, whose line for this name is looked for separately
  // below.
  EXPECT_EQ(meta.substr(0, meta.find(R"(,"problems":)")),
            R"({"path":")" + shown +
                R"(.vorn","format":"vorn","count":2,"modelBytes":1,"uniformScale":true,)"
                R"("angles":false,"models":"paths","modelList":[")" +
                shown + "/" + shown + R"(_LOD0.vorn",")" + shown + R"("])");
  // The check's lines show the names as escaped as the text form does.
  EXPECT_NE(meta.find(R"("line":"hidden-characters 1 \")" + shown + R"(\": 1 instance")"), std::string::npos)
      << meta;
}

TEST(HtmlDump, ModelIndicesWidenWithTheNumberOfModels) {
  // Each count sits at an edge of the index width. 256 models have 255 as their highest index,
  // which fits one byte; 257 need two bytes for 256; 65537 need three for 65536.
  for (const auto& [models, bytes] : {std::pair{256, 1}, std::pair{257, 2}, std::pair{65537, 3}}) {
    skald::VornNode root = skald::VornNode::make_root();
    for (int i = 0; i < models; ++i)
      add_instance(root, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, std::to_string(i));
    skald::VornFile file;
    file.add_root(std::move(root));
    const std::string page = page_of(file, "many.vorn");
    EXPECT_NE(page.find("\"modelBytes\":" + std::to_string(bytes) + ","), std::string::npos) << models;
    // Paths not of the form N/N_LOD0.vorn are carried whole.
    EXPECT_NE(page.find(R"("models":"paths","modelList":["0","1",)"), std::string::npos);
    // There is one instance per model, so 257 models give 514 bytes and 65537 give 196611.
    EXPECT_EQ(from_base64(element(page, "map-model")).size(), static_cast<std::size_t>(models * bytes));
  }
}

// The same text is used as the model path and in the file's name, so it reaches both the JSON and
// the loading message, which are escaped by different rules.
TEST(HtmlDump, TextCannotLeaveItsElement) {
  const std::string hostile = "</script><img src=x onerror=alert(1)><!--&amp;";
  skald::VornNode root = skald::VornNode::make_root();
  add_instance(root, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, hostile);
  skald::VornFile file;
  file.add_root(std::move(root));
  const std::string page = page_of(file, hostile + ".vorn");
  // Splits the page at its first JSON element: the data and everything after it here, the markup
  // with the loading message before it.
  const std::string data = page.substr(page.find("<script type=\"application/json\""));
  EXPECT_EQ(data.find("<img"), std::string::npos);
  EXPECT_EQ(data.find("<!--"), std::string::npos);
  EXPECT_EQ(data.find("&amp;"), std::string::npos);
  // The quote that ends the pattern ties it to the model path, because in the file's name ".vorn"
  // follows at that point.
  EXPECT_NE(data.find(R"(\u003c/script\u003e\u003cimg src=x onerror=alert(1)\u003e\u003c!--\u0026amp;")"),
            std::string::npos);
  // The file's name in the loading message is text too.
  const std::string markup = page.substr(0, page.find("<script type=\"application/json\""));
  EXPECT_EQ(markup.find("<img"), std::string::npos);
  EXPECT_NE(
      markup.find("&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;&lt;!--&amp;amp;.vorn, 1 instance<"),
      std::string::npos);
}

class HtmlMode : public DumpRunTest {
 protected:
  // Goes through fs::path because native strings are not made of char on every platform.
  static skald::NativeString option(const char* text) { return fs::path(text).native(); }
};

TEST_F(HtmlMode, MprtPageCarriesTheStoredAnglesBesideTheQuaternion) {
  // Names long enough that entries cross the readers' buffer boundaries.
  std::vector<RawEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    // Name lengths run from 0 to 69 and repeat, which gives 70 models, the empty name among them,
    // and so one index byte. The angles are 90, i and -0, and the scale is 1.5.
    entries.push_back({std::string(static_cast<std::size_t>(i % 70), 'n'), static_cast<float>(i), 0, 0, 90,
                       static_cast<float>(i), -0.0f, 1.5f});
  }
  const skald::NativeString path = write_bytes("level.mprt", testing_support::mprt_bytes(entries));
  ASSERT_EQ(run({option("--html"), path}), kExitSuccess) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_NE(out_.find(R"("format":"mprt","count":3000,"modelBytes":1,"uniformScale":true,"angles":true,)"),
            std::string::npos);
  const std::vector<std::uint32_t> angles = column_bits(out_, "map-angles");
  ASSERT_EQ(angles.size(), 3 * entries.size());
  // A sample is enough: the step of 997 checks entries 0, 997, 1994 and 2991.
  for (std::size_t i = 0; i < entries.size(); i += 997) {
    EXPECT_EQ(angles[3 * i], std::bit_cast<std::uint32_t>(90.0f));
    EXPECT_EQ(angles[3 * i + 1], std::bit_cast<std::uint32_t>(static_cast<float>(i)));
    // Negative zero must keep its sign bit, which shows that the angles are carried as stored and
    // not computed again.
    EXPECT_EQ(angles[3 * i + 2], 0x80000000u);
  }
  // One value per entry and not three, since the scale is uniform; 0x3FC00000 is 1.5.
  EXPECT_EQ(column_bits(out_, "map-scale"), std::vector<std::uint32_t>(entries.size(), 0x3FC00000u));
  EXPECT_EQ(column_bits(out_, "map-rotation").size(), 4 * entries.size());
}

TEST_F(HtmlMode, MprtPageHoldsTheQuaternionsThatTheConversionStores) {
  // More entries than the page's columns hold in one block.
  std::vector<RawEntry> entries;
  for (int i = 0; i < 40000; ++i) {
    // With 40000 entries the three angles make 120000 values, more than seven blocks of 16384. The
    // second angle grows to 19999.5, many full turns, so the match must also hold far outside 0 to
    // 360.
    entries.push_back({"rock", 0, 0, 0, static_cast<float>(i % 360), 0.5f * static_cast<float>(i), -45, 1});
  }
  ASSERT_EQ(run({option("--html"), write_bytes("turned.mprt", testing_support::mprt_bytes(entries))}),
            kExitSuccess);
  const std::vector<std::uint32_t> rotation = column_bits(out_, "map-rotation");
  ASSERT_EQ(rotation.size(), 4 * entries.size());
  // Steps of 1237 reach entry 39584, so the sample spreads over nearly the whole column.
  for (std::size_t i = 0; i < entries.size(); i += 1237) {
    const std::array<float, 4> q = angles_to_quaternion(entries[i].ax, entries[i].ay, entries[i].az);
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_EQ(rotation[4 * i + k], std::bit_cast<std::uint32_t>(q[k])) << i;
  }
}

TEST_F(HtmlMode, AnInvalidFileGivesTheSameErrorAsTheOtherFormsAndNoPage) {
  std::vector<RawEntry> one = {{"rock", 1, 2, 3, 90, 0, 0, 2}};
  testing_support::Bytes truncated = testing_support::mprt_bytes(one);
  truncated.resize(truncated.size() - 3);
  // Four ways to fail: a file cut inside its last entry, a name that is not UTF-8, a .vorn file
  // that ends too early and a path where nothing was written.
  const skald::NativeString files[] = {
      write_bytes("truncated.mprt", truncated),
      write_bytes("bad utf8.mprt", testing_support::mprt_bytes({{"\xff", 0, 0, 0, 0, 0, 0, 1}})),
      write_bytes("broken.vorn",
                  testing_support::Bytes{'v', 'o', 'r', 'n', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'r', 'o'}),
      (dir_ / "missing.vorn").native(),
  };
  for (const skald::NativeString& file : files) {
    const int text_status = run({file});
    // Copied because the next run replaces err_.
    const std::string text_error = err_;
    EXPECT_EQ(run({option("--html"), file}), text_status);
    EXPECT_EQ(text_status, kExitFailure);
    EXPECT_EQ(err_, text_error);
    // Empty output also rules out a page that was begun before the reader met the error.
    EXPECT_EQ(out_, "") << "a page for " << text_error;
  }
}

// Against OLD, the first rock is unchanged, the second moved from x 5 to 6, the barrel at (3, 0,
// 3) became a crate, the cart is gone and the tree is new. The page has 7 rows: NEW's four, the
// removed cart, then the old rock and the old barrel.
TEST_F(HtmlMode, DiffPageHoldsNewThenTheOldSideOfEachChange) {
  const std::string cart = "</script><img src=x onerror=alert(1)>";
  const skald::NativeString old_map = write_bytes(
      "old.mprt", testing_support::mprt_bytes(
                      {{"rock", 1, 0, 1}, {"rock", 5, 0, 0}, {cart, 9, 0, 9}, {"barrel", 3, 0, 3}}));
  const skald::NativeString new_map = write_bytes(
      "new.mprt", testing_support::mprt_bytes(
                      {{"rock", 1, 0, 1}, {"rock", 6, 0, 0}, {"crate", 3, 0, 3}, {"tree", 0, 0, 7}}));
  ASSERT_EQ(run({option("--html"), old_map, new_map}), kExitDiffers) << err_;
  EXPECT_EQ(err_, "");
  const std::string meta = element(out_, "map-meta");
  EXPECT_NE(meta.find(R"("format":"mprt","count":7,)"), std::string::npos) << meta;
  // Only the end is compared, because the paths before it contain the test's directory. A
  // replacement counts once in the summary but once for each of its two models, so the models'
  // changed counts add up to 5 where the summary has 4.
  EXPECT_TRUE(meta.ends_with(
      R"(old.mprt","format":"mprt","count":4},"newCount":4,"removed":1,"summary":{"unchanged":1,"moved":1,)"
      R"("rotated":0,"rescaled":0,"replaced":1,"added":1,"removed":1,"changed":4},)"
      R"("tolerance":0,"moveLimit":null,"withinTolerance":0,)"
      // Per model: cart, barrel, crate, rock, tree (by path, all changed
      // once), by their numbers in modelList.
      R"("models":[[3,0,0,0,0,0,0,1,1],[4,0,0,0,0,1,0,0,1],[1,0,0,0,0,1,0,0,1],[0,1,1,0,0,0,0,0,1],)"
      R"([2,0,0,0,0,0,1,0,1]],"rest":null}})"))
      << meta;
  // NEW's instances, then the removed cart, then the old sides of the moved rock and the replaced barrel.
  EXPECT_EQ(column_bits(out_, "map-position"),
            float_bits({1, 0, 1, 6, 0, 0, 3, 0, 3, 0, 0, 7, 9, 0, 9, 5, 0, 0, 3, 0, 3}));
  // The old rows share NEW's model numbers: the old rock is 0 again, while cart and barrel, found
  // only in OLD, are numbered after NEW's three.
  EXPECT_EQ(from_base64(element(out_, "map-model")), (std::vector<std::uint8_t>{0, 0, 1, 2, 3, 0, 4}));
  EXPECT_NE(meta.find(R"("modelList":["rock","crate","tree","\u003c/script\u003e\u003cimg src=x )"
                      R"(onerror=alert(1)\u003e","barrel"])"),
            std::string::npos);
  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  EXPECT_EQ(from_base64(element(out_, "map-change-kinds")),
            (std::vector<std::uint8_t>{kMoved, kRemoved, kReplaced, kAdded}));
  EXPECT_EQ(column_bits(out_, "map-change-new"), (std::vector<std::uint32_t>{1, kNone, 2, 3}));
  EXPECT_EQ(column_bits(out_, "map-change-old"), (std::vector<std::uint32_t>{1, 2, 3, kNone}));
  // A row number indexes the columns above: the moved rock's old side is row 5, the cart is row 4
  // and the barrel row 6. The added tree has no old side.
  EXPECT_EQ(column_bits(out_, "map-change-row"), (std::vector<std::uint32_t>{5, 4, 6, kNone}));
  // Only the moved rock has a size: 1 unit along X, no turn, scale as it was.
  EXPECT_EQ(column_bits(out_, "map-change-size"), float_bits({1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1}));

  // A map against itself: the page of the map, with no change, and exit status 0.
  ASSERT_EQ(run({option("--diff"), option("--html"), new_map, new_map}), kExitSuccess) << err_;
  EXPECT_NE(element(out_, "map-meta").find(R"("removed":0,"summary":{"unchanged":4,)"), std::string::npos);
  // Empty, not "(missing)": the element is still written when nothing changed.
  EXPECT_EQ(element(out_, "map-change-kinds"), "");
  // Four instances of three values, so no OLD rows follow NEW's.
  EXPECT_EQ(column_bits(out_, "map-position").size(), 12u);
}

TEST_F(HtmlMode, DiffPageOfAnInvalidFileIsNoPageAndTheDiffsError) {
  testing_support::Bytes truncated = testing_support::mprt_bytes({{"rock", 1, 2, 3}});
  truncated.resize(truncated.size() - 3);
  const skald::NativeString good = write_bytes("good.mprt", testing_support::mprt_bytes({{"rock", 1, 2, 3}}));
  const skald::NativeString bad = write_bytes("truncated.mprt", truncated);
  // Both orders are tried, since either side may be the one that cannot be read.
  for (const auto& pair : {std::pair{good, bad}, std::pair{bad, good}}) {
    ASSERT_EQ(run({option("--diff"), pair.first, pair.second}), kExitDiffTrouble);
    const std::string diff_error = err_;
    EXPECT_EQ(run({option("--html"), pair.first, pair.second}), kExitDiffTrouble);
    EXPECT_EQ(err_, diff_error);
    EXPECT_EQ(out_, "");
  }
}

// Each case is a usage error, so the exit status differs from that of an unreadable file and the
// hint about --help follows the message.
TEST_F(HtmlMode, TakesOneFileAndNoOtherForm) {
  const skald::NativeString path = write_bytes("a.mprt", testing_support::mprt_bytes({}));
  const std::pair<std::vector<skald::NativeString>, std::string> cases[] = {
      {{option("--html"), path, path, path}, "vorn-dump: --html takes one file, or OLD and NEW\n"},
      {{option("--json"), option("--html"), path}, "vorn-dump: --json and --html cannot be combined\n"},
      {{option("--html")}, "vorn-dump: no file given\n"},
  };
  for (const auto& [arguments, error] : cases) {
    EXPECT_EQ(run(arguments), kExitUsage);
    EXPECT_EQ(err_, error + "Try 'vorn-dump --help' for more information.\n");
    EXPECT_EQ(out_, "");
  }
}

}  // namespace
}  // namespace orvane::dump
