/*
 * Checks the directory decision at two levels. The first test feeds hand-built readings to the
 * pure Windows rule, so it needs no Windows file system and runs on every platform. The second
 * builds real directories, files and links in a scratch directory and asks the POSIX check about
 * them, so it is compiled only outside Windows.
 */
#include "directory_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "file_contents.hpp"
#include "scratch_dir.hpp"

namespace orvane {
namespace {

// The surrogate bit 0x20000000 is set in both 0xA000000C and 0xA0000003 but not in 0x80000013, so
// of these three tags only the last can still count as a directory.
constexpr std::uint32_t kSymlink = 0xA000000C;
constexpr std::uint32_t kJunction = 0xA0000003;
constexpr std::uint32_t kDedup = 0x80000013;  // not a name surrogate
constexpr std::uint32_t kDir = kFileAttributeDirectory;
constexpr std::uint32_t kReparse = kFileAttributeReparsePoint;
constexpr std::uint32_t kArchive = 0x20;

TEST(IsDirectoryByAttributes, WindowsDecision) {
  struct Case {
    const char* what;
    WindowsAttributeReading reading;
    bool directory;
  };
  // Each reading lists the followed attributes, the unfollowable flag and the own attributes, in
  // that order; own attributes matter only when the first is empty and the flag is true.
  const Case cases[] = {
      {"plain directory", {WindowsAttributes{kDir, 0}, false, {}}, true},
      {"plain file", {WindowsAttributes{kArchive, 0}, false, {}}, false},
      {"directory that is a non-surrogate reparse point",
       {WindowsAttributes{kDir | kReparse, kDedup}, false, {}},
       true},
      {"followed attributes still naming a symlink",
       {WindowsAttributes{kDir | kReparse, kSymlink}, false, {}},
       false},
      {"followed attributes still naming a junction",
       {WindowsAttributes{kDir | kReparse, kJunction}, false, {}},
       false},
      {"tag without the reparse attribute is ignored", {WindowsAttributes{kDir, kSymlink}, false, {}}, true},
      {"unreadable, not a reparse failure", {std::nullopt, false, {}}, false},
      {"unreadable, own attributes ignored without error 1920",
       {std::nullopt, false, WindowsAttributes{kDir, 0}},
       false},
      {"unfollowable, own attributes a directory",
       {std::nullopt, true, WindowsAttributes{kDir | kReparse, kDedup}},
       true},
      {"unfollowable, own attributes a file",
       {std::nullopt, true, WindowsAttributes{kReparse, kDedup}},
       false},
      {"unfollowable symlink to a directory",
       {std::nullopt, true, WindowsAttributes{kDir | kReparse, kSymlink}},
       false},
      {"unfollowable junction", {std::nullopt, true, WindowsAttributes{kDir | kReparse, kJunction}}, false},
      {"unfollowable, own attributes unreadable", {std::nullopt, true, std::nullopt}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_directory_by_attributes(c.reading), c.directory) << c.what;
}

#ifndef _WIN32
TEST(IsDirectoryCandidate, FollowsLinksOnPosix) {
  namespace fs = std::filesystem;
  const testing_support::ScratchDir dir;
  fs::create_directories(dir / "scene.mprt");
  testing_support::write_file(dir / "file.mprt", "x");
  fs::create_directory_symlink(dir / "scene.mprt", dir / "dirlink.mprt");
  fs::create_symlink(dir / "file.mprt", dir / "filelink.mprt");
  // The target is never created, so stat() fails on this link.
  fs::create_symlink(dir / "nowhere", dir / "dangling.mprt");

  EXPECT_TRUE(is_directory_candidate(dir / "scene.mprt"));
  EXPECT_TRUE(is_directory_candidate(dir / "dirlink.mprt"));
  // The trailing slash stays in the path handed to stat(), which still resolves it to the
  // directory.
  EXPECT_TRUE(is_directory_candidate(dir / "scene.mprt/"));
  EXPECT_FALSE(is_directory_candidate(dir / "file.mprt"));
  EXPECT_FALSE(is_directory_candidate(dir / "filelink.mprt"));
  EXPECT_FALSE(is_directory_candidate(dir / "dangling.mprt"));
  EXPECT_FALSE(is_directory_candidate(dir / "missing.mprt"));
  EXPECT_FALSE(is_directory_candidate(""));
}
#endif

}  // namespace
}  // namespace orvane
