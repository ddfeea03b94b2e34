#include "crash_model.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "faulty_file_system.hpp"
#include "file_contents.hpp"
#include "scratch_dir.hpp"

namespace orvane::testing_support {
namespace {

using Content = CrashModel::Content;

TEST(CrashModel, KeepsWhatWasSyncedAndAnyPrefixOfTheRest) {
  // An unsynced file renamed over another: a crash may keep neither, the
  // name without the data, or both; a sync of the file takes the torn case
  // away, a sync of the folder the earlier file.
  ScratchDir scratch;
  write_file(scratch / "out", "old");
  CrashModel model;
  FaultyFileSystem files;
  files.record_into(model);
  auto folder = files.open_folder(nullptr, scratch.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(model.after_crash(scratch.path(), "out"), std::set<Content>{"old"});

  auto file = files.create_new(*folder, "temp");
  ASSERT_TRUE(file);
  const std::string text = "new";
  ASSERT_EQ(files.write(*file, reinterpret_cast<const std::byte*>(text.data()), text.size()), text.size());
  EXPECT_EQ(model.after_crash(scratch.path(), "temp"), (std::set<Content>{std::nullopt, "", "new"}));
  ASSERT_TRUE(files.set_deletion(*file, false));  // else Windows cannot rename it
  ASSERT_TRUE(files.rename(*file, *folder, "temp", "out"));
  EXPECT_EQ(model.after_crash(scratch.path(), "out"), (std::set<Content>{"old", "", "new"}));
  EXPECT_EQ(model.now(scratch.path(), "out"), "new");

  ASSERT_TRUE(files.sync(*file));
  EXPECT_EQ(model.after_crash(scratch.path(), "out"), (std::set<Content>{"old", "new"}));
  ASSERT_TRUE(files.sync_folder(*folder));
  EXPECT_EQ(model.after_crash(scratch.path(), "out"), std::set<Content>{"new"});
  EXPECT_EQ(model.after_crash(scratch.path(), "temp"), std::set<Content>{std::nullopt});
  ASSERT_TRUE(files.close(*file));
  EXPECT_EQ(read_text(scratch / "out"), "new");
}

}  // namespace
}  // namespace orvane::testing_support
