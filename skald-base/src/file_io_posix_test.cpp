/*
 * Checks reading and replacing files against a real scratch folder on POSIX systems. Most
 * replacement tests follow one path: create, write_all, commit, then look at both the target's
 * content and the folder's names, so that a stray temporary file shows up as well. FaultScope
 * objects inject failures, short transfers or missing features for as long as they live, which is
 * why many sit in their own block. Two tests call the system layer directly to compare identities
 * and to swap the file between the look and the open.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "file_contents.hpp"
#include "file_faults.hpp"
#include "file_system.hpp"
#include "scratch_dir.hpp"
#include "skald/file_io.hpp"

namespace skald {
namespace {

namespace fs = std::filesystem;
using io_faults::IoOp;
using orvane::testing_support::absent;
using orvane::testing_support::failure;
using orvane::testing_support::FaultRule;
using orvane::testing_support::FaultScope;
using orvane::testing_support::on_every;
using orvane::testing_support::read_text;
using orvane::testing_support::short_transfer;
using orvane::testing_support::write_file;

// Gives each test a scratch folder of its own, so names() can be compared with the exact list of
// files expected.
class FileIoPosix : public ::testing::Test {
 protected:
  std::vector<std::string> names() const { return scratch_.names(); }
  static std::span<const std::byte> as_bytes(const std::string& s) { return std::as_bytes(std::span(s)); }

  // Reads until a count of 0. An error is recorded as a test failure and ends the loop too,
  // returning what was read so far. The chunk must be above 0, as an empty buffer reads as the
  // end.
  static std::string read_all(InputFile& file, std::size_t chunk) {
    std::string out;
    std::vector<std::byte> buffer(chunk);
    while (true) {
      auto n = file.read_some(buffer);
      EXPECT_TRUE(n.has_value());
      if (!n || *n == 0) return out;
      out.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
  }

  orvane::testing_support::ScratchDir scratch_;
  // Declared after scratch_ because members are initialised in that order and this one asks
  // scratch_ for its path.
  const fs::path dir_ = scratch_.path();
};

TEST_F(FileIoPosix, InputFileReadsToTheEnd) {
  std::string content(10000, 'q');
  // The different last byte shows that the tail arrives: 10000 bytes do not divide evenly into
  // chunks of 4096, which leaves 1808 for the third.
  content[9999] = 'e';
  write_file(dir_ / "in", content);
  auto file = InputFile::open(dir_ / "in");
  ASSERT_TRUE(file);
  EXPECT_EQ(read_all(*file, 4096), content);
  std::span<std::byte> empty;
  EXPECT_EQ(file->read_some(empty), 0u);

  auto missing = InputFile::open(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::system);
  EXPECT_EQ(missing.error().code, static_cast<std::uint32_t>(ENOENT));
}

TEST_F(FileIoPosix, FifoWithoutWriterReadsAsEmpty) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  auto file = InputFile::open(dir_ / "fifo");
  ASSERT_TRUE(file);
  // With no writer at the other end a read returns 0 at once, which counts as the end of the file.
  // An open that waited for a writer would hang the test before this.
  EXPECT_EQ(read_all(*file, 16), "");
}

TEST_F(FileIoPosix, ReadFaultsFailOrShorten) {
  write_file(dir_ / "in", "abcdef");
  auto file = InputFile::open(dir_ / "in");
  ASSERT_TRUE(file);
  std::vector<std::byte> buffer(6);
  {
    // Six bytes are asked for and two allowed, so the file position moves on to "c".
    FaultScope faults({on_every(IoOp::read, short_transfer(2))});
    EXPECT_EQ(file->read_some(buffer), 2u);
  }
  {
    // The file is already open, so the rule for open affects only the second InputFile::open
    // below.
    FaultScope faults({on_every(IoOp::read, failure(EIO)), on_every(IoOp::open, failure(EIO))});
    auto failed = file->read_some(buffer);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, static_cast<std::uint32_t>(EIO));
    EXPECT_FALSE(InputFile::open(dir_ / "in"));
  }
  // The injected failure came before any real read and so used up nothing. Only "ab" is gone, and
  // chunks of 3 bring "cde" and then "f".
  EXPECT_EQ(read_all(*file, 3), "cdef");
}

// The file system has no unnamed files: the layer falls back to a named
// temporary file.
std::vector<FaultRule> without_unnamed_files() { return {on_every(IoOp::create_unnamed, absent())}; }

// Without a rule the real file system decides, so tests that expect an unnamed file need a scratch
// folder that supports them.
std::vector<FaultRule> unnamed_files_if(bool unnamed) {
  return unnamed ? std::vector<FaultRule>{} : without_unnamed_files();
}

TEST_F(FileIoPosix, ReplacementAppearsOnlyOnCommit) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    FaultScope faults(unnamed_files_if(unnamed));
    // Longer than the replacement, so that any remainder of the old content would show after the
    // commit.
    write_file(dir_ / "out", "old and longer content");
    {
      auto file = ReplacementFile::create(dir_ / "out");
      ASSERT_TRUE(file);
      ASSERT_TRUE(file->write_all(as_bytes("new")));
      EXPECT_EQ(read_text(dir_ / "out"), "old and longer content");
      // An unnamed file shows nowhere, a named one beside the target.
      EXPECT_EQ(names().size(), unnamed ? 1u : 2u);
      ASSERT_TRUE(file->commit());
    }
    EXPECT_EQ(read_text(dir_ / "out"), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
  }
}

TEST_F(FileIoPosix, UncommittedReplacementLeavesNothing) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    FaultScope faults(unnamed_files_if(unnamed));
    write_file(dir_ / "out", "old");
    {
      auto file = ReplacementFile::create(dir_ / "out");
      ASSERT_TRUE(file);
      ASSERT_TRUE(file->write_all(as_bytes("partial")));
      // At the end of the block moved is destroyed first, then the emptied *file. The temporary
      // file must go with the first, and the second must leave everything alone.
      ReplacementFile moved = std::move(*file);
    }
    EXPECT_EQ(read_text(dir_ / "out"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
  }
}

TEST_F(FileIoPosix, InterruptedReplacementsLeaveNothing) {
  FaultScope faults(without_unnamed_files());
  write_file(dir_ / "a", "old a");
  auto a = ReplacementFile::create(dir_ / "a");
  auto b = ReplacementFile::create(dir_ / "b");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->write_all(as_bytes("new a")));
  // The target "a" and one temporary file for each replacement; "b" itself does not exist yet.
  EXPECT_EQ(names().size(), 3u);
  remove_unfinished_files();
  EXPECT_EQ(names(), std::vector<std::string>{"a"});
  EXPECT_EQ(read_text(dir_ / "a"), "old a");
  // The temporary file is gone, so the commit has to report failure and leave the old target in
  // place.
  EXPECT_FALSE(a->commit());
  EXPECT_EQ(read_text(dir_ / "a"), "old a");
}

TEST_F(FileIoPosix, LinksAreFollowedToTheirFinalTarget) {
  fs::create_directory(dir_ / "real");
  write_file(dir_ / "real" / "target", "old");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, link text
    fs::path written;
  };
  const Case cases[] = {
      {"relative link", {{"out", "real/target"}}, dir_ / "real" / "target"},
      {"absolute link", {{"out", (dir_ / "real" / "target").string()}}, dir_ / "real" / "target"},
      {"chain of links, relative to each link's folder",
       {{"out", "real/hop"}, {"real/hop", "target"}},
       dir_ / "real" / "target"},
      {"dangling link", {{"out", "real/new"}}, dir_ / "real" / "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the chain, the text "target" belongs to real/hop and so means real/target; taken from the
    // folder of "out" it would name a file that does not exist.
    for (const auto& [name, text] : c.links) fs::create_symlink(text, dir_ / name);
    auto file = ReplacementFile::create(dir_ / "out");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->target(), c.written);
    ASSERT_TRUE(file->write_all(as_bytes("new")));
    ASSERT_TRUE(file->commit());
    // The rename must land on the final target. Renaming over "out" would turn the link into a
    // regular file.
    EXPECT_TRUE(fs::is_symlink(dir_ / "out"));
    EXPECT_EQ(read_text(c.written), "new");
    for (const auto& link : c.links) fs::remove(dir_ / link.first);
    // Puts the folder back for the next case: the target gets its old text again, and the file
    // made through the dangling link is removed, which does nothing in the other cases.
    write_file(dir_ / "real" / "target", "old");
    fs::remove(dir_ / "real" / "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"real"}));
    EXPECT_EQ(fs::directory_iterator(dir_ / "real")->path().filename(), "target");
  }
  // A link to itself never reaches a target, so following must stop with an error and not go round
  // forever.
  fs::create_symlink("loop", dir_ / "loop");
  auto loop = ReplacementFile::create(dir_ / "loop");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().code, static_cast<std::uint32_t>(ELOOP));
}

TEST_F(FileIoPosix, OnlyRegularFilesAreReplaced) {
  fs::create_directory(dir_ / "sub");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // The link itself could be replaced, but what counts is the device at its end.
  fs::create_symlink("/dev/null", dir_ / "device");
  for (const char* name : {"sub", "fifo", "device"}) {
    SCOPED_TRACE(name);
    auto file = ReplacementFile::create(dir_ / name);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code, static_cast<std::uint32_t>(EINVAL));
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  EXPECT_EQ(names(), (std::vector<std::string>{"device", "fifo", "sub"}));
}

TEST_F(FileIoPosix, ReplacementKeepsPermissionsAndOwner) {
  write_file(dir_ / "out", "old");
  // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a mode
  // that was not copied would show.
  ASSERT_EQ(::chmod((dir_ / "out").c_str(), 0640), 0);
  // Root can hand the earlier file to another user; others keep their own.
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 65534 : ::geteuid();
  const gid_t group = root ? 65534 : ::getegid();
  // For an ordinary user this names the ids the process already has; only a run as root shows that
  // a foreign owner is carried over.
  ASSERT_EQ(::chown((dir_ / "out").c_str(), owner, group), 0);
  auto file = ReplacementFile::create(dir_ / "out");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(as_bytes("new")));
  ASSERT_TRUE(file->commit());
  struct stat st{};
  ASSERT_EQ(::stat((dir_ / "out").c_str(), &st), 0);
  // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(read_text(dir_ / "out"), "new");
}

TEST_F(FileIoPosix, HardLinkedFileIsWrittenInPlace) {
  write_file(dir_ / "out", "old and longer");
  // With a second name, a rename would give "out" a new file and leave "other" with the old
  // content, so both names are checked after the commit.
  fs::create_hard_link(dir_ / "out", dir_ / "other");
  auto file = ReplacementFile::create(dir_ / "out");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(as_bytes("new")));
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(read_text(dir_ / "out"), "new");
  EXPECT_EQ(read_text(dir_ / "other"), "new");
  EXPECT_EQ(fs::hard_link_count(dir_ / "out"), 2u);
  EXPECT_EQ(names(), (std::vector<std::string>{"other", "out"}));
}

TEST_F(FileIoPosix, TheWaysOfIdentifyingAFileAgree) {
  // An input found through a link, opened, and looked at as an output is
  // the same file each time; a renamed open file keeps its identity.
  write_file(dir_ / "in", "input");
  fs::create_symlink("in", dir_ / "link");
  fs::create_directory(dir_ / "folder");
  auto found = find_file(dir_ / "link");
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->directory);
  auto opened = InputFile::open(dir_ / "in");
  ASSERT_TRUE(opened);
  // Renamed while open: the identity has to follow the file and not the name it was opened by.
  fs::rename(dir_ / "in", dir_ / "moved");
  EXPECT_EQ(opened->identity(), found->identity);
  auto looked = detail::system_file_system().inspect(dir_ / "moved");
  ASSERT_TRUE(looked);
  EXPECT_EQ(looked->identity, found->identity);
  auto folder = find_file(dir_ / "folder");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->directory);
  EXPECT_NE(folder->identity, found->identity);
  EXPECT_FALSE(find_file(dir_ / "link"));  // dangling now
  EXPECT_FALSE(find_file(dir_ / "missing"));
}

TEST_F(FileIoPosix, InPlaceOpensOnlyTheFileThatWasLookedAt) {
  // A FIFO or another file put at the name after the look fails at once,
  // without waiting for a reader and without writing anything.
  write_file(dir_ / "out", "earlier");
  auto looked = detail::system_file_system().inspect(dir_ / "out");
  ASSERT_TRUE(looked);
  const FileIdentity identity = looked->identity;
  // Created while the first file still exists, so the two cannot share an inode number and their
  // identities differ.
  write_file(dir_ / "other", "other");
  fs::rename(dir_ / "other", dir_ / "out");
  EXPECT_FALSE(detail::system_file_system().open_in_place(dir_ / "out", identity));
  fs::remove(dir_ / "out");
  ASSERT_EQ(::mkfifo((dir_ / "out").c_str(), 0644), 0);
  // Opening a FIFO for writing normally waits for a reader, and none ever comes here.
  EXPECT_FALSE(detail::system_file_system().open_in_place(dir_ / "out", identity));
  fs::remove(dir_ / "out");
  // The link leads to a regular file that could be written, so the open has to refuse the link
  // itself; the last check shows that nothing was truncated through it.
  fs::create_symlink("other", dir_ / "out");
  write_file(dir_ / "other", "other");
  EXPECT_FALSE(detail::system_file_system().open_in_place(dir_ / "out", identity));
  EXPECT_EQ(read_text(dir_ / "other"), "other");
}

TEST_F(FileIoPosix, InPlaceReservesThenWritesThenCutsToTheNewLength) {
  write_file(dir_ / "out", "a longer earlier output");
  fs::create_hard_link(dir_ / "out", dir_ / "second");
  auto file = ReplacementFile::create(dir_ / "out", {.size = 3});
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(as_bytes("new")));
  // Three bytes have overwritten "a l" and the rest is still there, because the cut to the new
  // length waits for the commit.
  EXPECT_EQ(read_text(dir_ / "second"), "newonger earlier output");
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(read_text(dir_ / "second"), "new");
  // A reservation that lengthened a shorter output is undone when nothing
  // was written.
  {
    // The file holds 3 bytes and is stretched to 1000. Destroying the object without a write or a
    // commit has to bring back the 3 bytes.
    auto longer = ReplacementFile::create(dir_ / "out", {.size = 1000});
    ASSERT_TRUE(longer);
    EXPECT_EQ(fs::file_size(dir_ / "out"), 1000u);
  }
  EXPECT_EQ(read_text(dir_ / "second"), "new");
}

TEST_F(FileIoPosix, ShortWritesAreCompletedAndEmptyOnesFail) {
  auto file = ReplacementFile::create(dir_ / "out");
  ASSERT_TRUE(file);
  {
    // Ten bytes at no more than three a time take four writes: 3, 3, 3 and 1.
    FaultScope faults({on_every(IoOp::write, short_transfer(3))});
    ASSERT_TRUE(file->write_all(as_bytes("0123456789")));
  }
  {
    // A write that takes nothing makes no progress, so repeating it could go on forever; it has to
    // count as an error.
    FaultScope faults({on_every(IoOp::write, short_transfer(0))});
    EXPECT_FALSE(file->write_all(as_bytes("more")));
  }
  // The failed write added nothing, and the file can still be committed with the ten bytes before
  // it.
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(read_text(dir_ / "out"), "0123456789");
}

TEST_F(FileIoPosix, FailedCommitsAndCreatesLeaveTheTargetAlone) {
  write_file(dir_ / "out", "old");
  // Once the replacement is on the disk and renamed, a failing close loses
  // nothing; before, every step counts.
  for (IoOp failing : {IoOp::sync, IoOp::link_unnamed, IoOp::set_deletion, IoOp::rename}) {
    auto file = ReplacementFile::create(dir_ / "out");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(as_bytes("new")));
    // Set only after create and write_all have succeeded, so that the fault can hit nothing but
    // the commit.
    FaultScope faults({on_every(failing, failure(EIO))});
    auto committed = file->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().code, static_cast<std::uint32_t>(EIO));
    EXPECT_EQ(read_text(dir_ / "out"), "old");
    // The object is still alive here, so the failed commit itself must have cleared away its
    // temporary file.
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
  }
  // A missing folder is reported by create, before anything is written.
  auto missing_dir = ReplacementFile::create(dir_ / "no" / "out");
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().code, static_cast<std::uint32_t>(ENOENT));
}

}  // namespace
}  // namespace skald
