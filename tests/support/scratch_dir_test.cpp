/*
 * Checks the scratch folder's naming, listing and removal, and the round trip of the file helpers.
 * The folder tests copy the path out of an inner block, so that they can look for the folder after
 * the destructor has run.
 */
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_contents.hpp"

namespace orvane::testing_support {
namespace {

namespace fs = std::filesystem;

// Parameterised names hold slashes: the folder is still one entry of the
// temporary folder, named after the test.
class ScratchDirNames : public ::testing::TestWithParam<int> {};

TEST_P(ScratchDirNames, EachIsFreshAndOnlyOneLevelDeep) {
  fs::path first_path;
  {
    const ScratchDir first;
    const ScratchDir second;
    first_path = first.path();
    EXPECT_NE(first.path(), second.path());
    // TempDir() ends in a separator, which parent_path() strips, so the two sides match when the
    // folder lies directly in the temporary one.
    EXPECT_EQ(first.path().parent_path(), fs::path(::testing::TempDir()).parent_path());
    EXPECT_NE(first.path().filename().string().find("ScratchDirNames.EachIsFreshAndOnlyOneLevelDeep_"),
              std::string::npos)
        << first.path();
    EXPECT_TRUE(first.names().empty());
  }
  EXPECT_FALSE(fs::exists(first_path));
}
INSTANTIATE_TEST_SUITE_P(Slashes, ScratchDirNames, ::testing::Values(1));

TEST(ScratchDir, ListsItsEntriesSortedAndRemovesWhatCannotBeWritten) {
  fs::path kept;
  {
    const ScratchDir dir;
    kept = dir.path();
    write_file(dir / "b", "b");
    fs::create_directory(dir / "a");
    write_file(dir / "a" / "inner", "x");
    write_file(dir.path() / u8"\u00e9t\u00e9", "summer");
    // Strings compare by unsigned byte, so 0xC3 sorts after 'b'; "inner" is absent because it lies
    // a level down.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "b", "\xC3\xA9t\xC3\xA9"}));
    // A folder without rights, as a test leaves one to make writes fail.
    fs::permissions(dir / "a" / "inner", fs::perms::owner_read, fs::perm_options::replace);
    // The folder comes after its file, because on POSIX systems a folder without the execute right
    // cannot be entered to reach it.
    fs::permissions(dir / "a", fs::perms::owner_read, fs::perm_options::replace);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(FileContents, WritesAndReadsEveryByte) {
  const ScratchDir dir;
  // The full range includes line ends and 0x1A, which a text-mode stream on Windows would treat
  // specially.
  const Bytes all = [] {
    Bytes out;
    for (int b = 0; b < 256; ++b) out.push_back(static_cast<unsigned char>(b));
    return out;
  }();
  write_file(dir / "all", all);
  EXPECT_EQ(read_file(dir / "all"), all);
  EXPECT_EQ(read_text(dir / "all"), std::string(as_chars(all)));
  // Without truncation, bytes of the longer file would remain after this text.
  write_file(dir / "all", "shorter");
  EXPECT_EQ(read_text(dir / "all"), "shorter");
  EXPECT_TRUE(read_file(dir / "missing").empty());
}

}  // namespace
}  // namespace orvane::testing_support
