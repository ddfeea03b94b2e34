/*
 * Exercises reading, replacing and identifying files on POSIX against a real scratch folder.
 * Faults come from a FaultyFileSystem handed to open or create, whose rules or callback decide
 * what happens to an operation; without one the calls go to the system. The replacement tests
 * create a file for a target, write to it and commit or drop it, then compare contents and often
 * the folder's listing, where a leftover temporary file would show. Cases that need an in-place
 * write get it by giving the target a second hard link or its folder a default ACL.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "faulty_file_system.hpp"
#include "file_contents.hpp"
#include "scratch_dir.hpp"
#include "skald/found_file.hpp"
#include "skald/input_file.hpp"
#include "skald/replacement_file.hpp"
#include "skald/unfinished_files.hpp"

namespace skald {
namespace {

namespace fs = std::filesystem;
using orvane::testing_support::absent;
using orvane::testing_support::failure;
using orvane::testing_support::FaultRule;
using orvane::testing_support::FaultyFileSystem;
using orvane::testing_support::IoOp;
using orvane::testing_support::on_every;
using orvane::testing_support::on_first;
using orvane::testing_support::on_nth;
using orvane::testing_support::read_text;
using orvane::testing_support::short_transfer;
using orvane::testing_support::write_file;

class FileIoPosix : public ::testing::Test {
 protected:
  std::vector<std::string> names() const { return scratch_.names(); }
  // The span borrows the string. A temporary made from a literal lives until the end of the full
  // expression, long enough for a write_all in that same expression.
  static std::span<const std::byte> as_bytes(const std::string& s) { return std::as_bytes(std::span(s)); }

  // Reads until a count of 0. An error is recorded as a test failure and also ends the loop, with
  // the text read so far returned.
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
  // Initialized from scratch_, so it has to stay declared after it.
  const fs::path dir_ = scratch_.path();
};

TEST_F(FileIoPosix, InputFileReadsToTheEnd) {
  std::string content(10000, 'q');
  // A different last byte shows that the final, partly filled chunk arrives: 10000 bytes in chunks
  // of 4096 come as 4096, 4096 and 1808.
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
  // A plain open for reading would wait here for a writer. Opened without blocking it returns at
  // once, and a FIFO that no one has open for writing reads as ended.
  auto file = InputFile::open(dir_ / "fifo");
  ASSERT_TRUE(file);
  EXPECT_EQ(read_all(*file, 16), "");
}

TEST_F(FileIoPosix, ReadFaultsFailOrShorten) {
  write_file(dir_ / "in", "abcdef");
  // Calls are counted from 0 for each operation: the first read gives two bytes, the second fails,
  // and so does the second open, the one further down.
  FaultyFileSystem faults({on_nth(IoOp::read, 0, short_transfer(2)), on_nth(IoOp::read, 1, failure(EIO)),
                           on_nth(IoOp::open, 1, failure(EIO))});
  auto file = InputFile::open(dir_ / "in", faults);
  ASSERT_TRUE(file);
  std::vector<std::byte> buffer(6);
  EXPECT_EQ(file->read_some(buffer), 2u);
  auto failed = file->read_some(buffer);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, static_cast<std::uint32_t>(EIO));
  EXPECT_FALSE(InputFile::open(dir_ / "in", faults));
  // The failed read consumed nothing, so the file still stands after "ab" and the rest comes as
  // "cde" and "f".
  EXPECT_EQ(read_all(*file, 3), "cdef");
}

// The file system has no unnamed files: the layer falls back to a named
// temporary file.
std::vector<FaultRule> without_unnamed_files() { return {on_every(IoOp::create_unnamed, absent())}; }

std::vector<FaultRule> unnamed_files_if(bool unnamed) {
  // With no rules the real file system decides, so the unnamed case needs a scratch folder whose
  // file system supports such files.
  return unnamed ? std::vector<FaultRule>{} : without_unnamed_files();
}

TEST_F(FileIoPosix, ReplacementAppearsOnlyOnCommit) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    FaultyFileSystem faults(unnamed_files_if(unnamed));
    // Longer than the new content, so that a tail of the old one left behind would show.
    write_file(dir_ / "out", "old and longer content");
    {
      // The inner block destroys the replacement before the last checks, so they also cover what
      // its destructor does after a commit.
      auto file = ReplacementFile::create(dir_ / "out", {.file_system = &faults});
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
    FaultyFileSystem faults(unnamed_files_if(unnamed));
    write_file(dir_ / "out", "old");
    {
      auto file = ReplacementFile::create(dir_ / "out", {.file_system = &faults});
      ASSERT_TRUE(file);
      ASSERT_TRUE(file->write_all(as_bytes("partial")));
      // Both the moved-from object and the new owner are destroyed uncommitted at the end of the
      // block; the temporary file must be gone and the target untouched.
      ReplacementFile moved = std::move(*file);
    }
    EXPECT_EQ(read_text(dir_ / "out"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
  }
}

TEST_F(FileIoPosix, InterruptedReplacementsLeaveNothing) {
  // Named files are forced because an unnamed one has no entry in the folder that would need
  // removing.
  FaultyFileSystem faults(without_unnamed_files());
  write_file(dir_ / "a", "old a");
  auto a = ReplacementFile::create(dir_ / "a", {.file_system = &faults});
  auto b = ReplacementFile::create(dir_ / "b", {.file_system = &faults});
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->write_all(as_bytes("new a")));
  // The earlier "a" and one temporary file for each of the two replacements; "b" itself does not
  // exist before a commit.
  EXPECT_EQ(names().size(), 3u);
  // Removes the files by their recorded names while both replacement objects are still alive.
  remove_unfinished_files();
  EXPECT_EQ(names(), std::vector<std::string>{"a"});
  EXPECT_EQ(read_text(dir_ / "a"), "old a");
  // The temporary file that would be renamed is gone, so the commit has to fail and leave the
  // earlier content.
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
    // In the chain, out leads to real/hop, whose text "target" counts from real and so means
    // real/target. Read from the scratch folder it would name a file that does not exist.
    for (const auto& [name, text] : c.links) fs::create_symlink(text, dir_ / name);
    auto file = ReplacementFile::create(dir_ / "out");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->target(), c.written);
    ASSERT_TRUE(file->write_all(as_bytes("new")));
    ASSERT_TRUE(file->commit());
    // The file behind the link is replaced, not the link.
    EXPECT_TRUE(fs::is_symlink(dir_ / "out"));
    EXPECT_EQ(read_text(c.written), "new");
    for (const auto& link : c.links) fs::remove(dir_ / link.first);
    write_file(dir_ / "real" / "target", "old");
    // Only the dangling case creates this file; for the others the call finds nothing and does no
    // harm. Each case thus starts again with real/target alone.
    fs::remove(dir_ / "real" / "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"real"}));
    EXPECT_EQ(fs::directory_iterator(dir_ / "real")->path().filename(), "target");
  }
  // The link names itself, so following it never reaches a file and must end with an error instead
  // of running on.
  fs::create_symlink("loop", dir_ / "loop");
  auto loop = ReplacementFile::create(dir_ / "loop");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().code, static_cast<std::uint32_t>(ELOOP));
}

TEST_F(FileIoPosix, OnlyRegularFilesAreReplaced) {
  fs::create_directory(dir_ / "sub");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // The link is followed first, so it is the device behind it that gets refused.
  fs::create_symlink("/dev/null", dir_ / "device");
  for (const char* name : {"sub", "fifo", "device"}) {
    SCOPED_TRACE(name);
    auto file = ReplacementFile::create(dir_ / name);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code, static_cast<std::uint32_t>(EINVAL));
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  // The refusal comes without a temporary file left beside any of the three.
  EXPECT_EQ(names(), (std::vector<std::string>{"device", "fifo", "sub"}));
}

TEST_F(FileIoPosix, ReplacementKeepsPermissionsAndOwner) {
  write_file(dir_ / "out", "old");
  // A new file is created with 0666 less the umask, which is 0644 under the common umask 022, so
  // 0640 shows that the mode was copied.
  ASSERT_EQ(::chmod((dir_ / "out").c_str(), 0640), 0);
  // Root can hand the earlier file to another user; others keep their own.
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 65534 : ::geteuid();
  const gid_t group = root ? 65534 : ::getegid();
  // Without root this sets the ids that the process already has, which the system allows.
  ASSERT_EQ(::chown((dir_ / "out").c_str(), owner, group), 0);
  auto file = ReplacementFile::create(dir_ / "out");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(as_bytes("new")));
  ASSERT_TRUE(file->commit());
  struct stat st{};
  ASSERT_EQ(::stat((dir_ / "out").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(read_text(dir_ / "out"), "new");
}

TEST_F(FileIoPosix, HardLinkedFileIsWrittenInPlace) {
  write_file(dir_ / "out", "old and longer");
  fs::create_hard_link(dir_ / "out", dir_ / "other");
  auto file = ReplacementFile::create(dir_ / "out");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(as_bytes("new")));
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(read_text(dir_ / "out"), "new");
  // A rename would have given "out" a new file and left this name with the old content.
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
  // The identity has to come from the open file, since the path it was opened by no longer exists.
  fs::rename(dir_ / "in", dir_ / "moved");
  EXPECT_EQ(opened->identity(), found->identity);
  auto folder_opened = system_file_system().open_folder(nullptr, dir_);
  ASSERT_TRUE(folder_opened);
  // The file is looked at by its new name, yet the identity is the one found through the link
  // before the rename.
  auto looked = system_file_system().inspect(*folder_opened, "moved");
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
  auto& system = system_file_system();
  auto folder = system.open_folder(nullptr, dir_);
  ASSERT_TRUE(folder);
  auto looked = system.inspect(*folder, "out");
  ASSERT_TRUE(looked);
  const FileIdentity identity = looked->identity;
  // Made while the earlier file still exists, so the two cannot share an inode number and the
  // identities must differ.
  write_file(dir_ / "other", "other");
  fs::rename(dir_ / "other", dir_ / "out");
  EXPECT_FALSE(system.open_in_place(*folder, "out", identity));
  fs::remove(dir_ / "out");
  ASSERT_EQ(::mkfifo((dir_ / "out").c_str(), 0644), 0);
  // Opening a FIFO for writing without a reader would block; opened with O_NONBLOCK it fails at
  // once.
  EXPECT_FALSE(system.open_in_place(*folder, "out", identity));
  fs::remove(dir_ / "out");
  fs::create_symlink("other", dir_ / "out");
  write_file(dir_ / "other", "other");
  // The link leads to a regular file, but the open does not follow links, so the file behind it
  // stays as it was.
  EXPECT_FALSE(system.open_in_place(*folder, "out", identity));
  EXPECT_EQ(read_text(dir_ / "other"), "other");
}

TEST_F(FileIoPosix, InPlaceReservesThenWritesThenCutsToTheNewLength) {
  write_file(dir_ / "out", "a longer earlier output");
  // The second name makes create choose writing in place, and it shows the shared content at every
  // stage.
  fs::create_hard_link(dir_ / "out", dir_ / "second");
  auto file = ReplacementFile::create(dir_ / "out", {.size = 3});
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(as_bytes("new")));
  // Three bytes went over "a l" and the rest is still there: the cut to the new length waits for
  // the commit.
  EXPECT_EQ(read_text(dir_ / "second"), "newonger earlier output");
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(read_text(dir_ / "second"), "new");
  // A reservation that lengthened a shorter output is undone when nothing
  // was written.
  {
    // The output is 3 bytes long by now. Reserving 1000 lengthens it, and dropping the replacement
    // without a write must bring it back to 3.
    auto longer = ReplacementFile::create(dir_ / "out", {.size = 1000});
    ASSERT_TRUE(longer);
    EXPECT_EQ(fs::file_size(dir_ / "out"), 1000u);
  }
  EXPECT_EQ(read_text(dir_ / "second"), "new");
}

TEST_F(FileIoPosix, ShortWritesAreCompletedAndEmptyOnesFail) {
  // Ten bytes in four writes of at most three, then one that takes none.
  FaultyFileSystem faults(
      {on_first(IoOp::write, 4, short_transfer(3)), on_nth(IoOp::write, 4, short_transfer(0))});
  auto file = ReplacementFile::create(dir_ / "out", {.file_system = &faults});
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(as_bytes("0123456789")));
  // A write that takes no bytes is an error, not a reason to try again without end.
  EXPECT_FALSE(file->write_all(as_bytes("more")));
  // The failed write does not spoil the file: a caller that still commits keeps the ten bytes that
  // went out before it.
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(read_text(dir_ / "out"), "0123456789");
}

TEST_F(FileIoPosix, FailedCommitsAndCreatesLeaveTheTargetAlone) {
  write_file(dir_ / "out", "old");
  // Once the replacement is on the disk and renamed, a failing close loses
  // nothing; before, every step counts.
  for (IoOp failing : {IoOp::sync, IoOp::link_unnamed, IoOp::set_deletion, IoOp::rename}) {
    // The rule hits none of the steps of create or write_all, so the replacement is complete when
    // commit meets the error.
    FaultyFileSystem faults({on_every(failing, failure(EIO))});
    auto file = ReplacementFile::create(dir_ / "out", {.file_system = &faults});
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(as_bytes("new")));
    auto committed = file->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().code, static_cast<std::uint32_t>(EIO));
    EXPECT_EQ(read_text(dir_ / "out"), "old");
    // The failed commit cleans up after itself: the listing is taken while the replacement object
    // still exists.
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
  }
  // The missing folder is not created; the error of looking for it comes back.
  auto missing_dir = ReplacementFile::create(dir_ / "no" / "out");
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().code, static_cast<std::uint32_t>(ENOENT));
}

// Replaces `target` with `content`, running `during_write` at the moment
// the first bytes go out.
void replace_with(const fs::path& target, const std::string& content,
                  const std::function<void()>& during_write = {}) {
  bool done = false;
  FaultyFileSystem files([&](IoOp op, std::size_t) {
    if (op == IoOp::write && !done && during_write) {
      // Set before the callback runs, so that a later write cannot run it a second time.
      done = true;
      during_write();
    }
    // A default Fault lets the operation go through unchanged.
    return orvane::testing_support::Fault{};
  });
  auto file = ReplacementFile::create(target, {.size = content.size(), .file_system = &files});
  // A fatal failure leaves only this helper, not the test that called it, so the caller's own
  // checks still run afterwards.
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE(file->write_all(std::as_bytes(std::span(content))));
  auto committed = file->commit();
  ASSERT_TRUE(committed) << committed.error().message();
}

TEST_F(FileIoPosix, AFolderSwappedDuringTheWriteChangesNothingOutsideIt) {
  // Whoever may rename the output's folder renames it while the output is
  // written and puts a link to another folder in its place: every step
  // after the look still acts in the folder looked at.
  struct Case {
    const char* what;
    bool earlier;
    bool hard_link;
  };
  for (const Case& c : {Case{"a new output", false, false}, Case{"a replacement", true, false},
                        Case{"written in place", true, true}}) {
    SCOPED_TRACE(c.what);
    fs::create_directory(dir_ / "maps");
    fs::create_directory(dir_ / "private");
    // It has the same name as the output, so a step that went by the full path after the swap
    // would hit this file.
    write_file(dir_ / "private" / "x_map.vorn", "private");
    if (c.earlier) write_file(dir_ / "maps" / "x_map.vorn", "earlier");
    if (c.hard_link) fs::create_hard_link(dir_ / "maps" / "x_map.vorn", dir_ / "maps" / "second");
    // By the first write the folder has been opened and the file created in it. The commit, with
    // its link and rename, comes after the swap.
    replace_with(dir_ / "maps" / "x_map.vorn", "new", [&] {
      fs::rename(dir_ / "maps", dir_ / "looked_at");
      // The text counts from the scratch folder, so the old path now leads to private.
      fs::create_directory_symlink("private", dir_ / "maps");
    });
    EXPECT_EQ(read_text(dir_ / "private" / "x_map.vorn"), "private");
    // The folder that was looked at got the output, although it has another name now.
    EXPECT_EQ(read_text(dir_ / "looked_at" / "x_map.vorn"), "new");
    EXPECT_EQ(fs::directory_iterator(dir_ / "private")->path().filename(), "x_map.vorn");
    fs::remove_all(dir_ / "looked_at");
    fs::remove_all(dir_ / "private");
    // By now maps is a link, so this removes the link alone and frees the name for the next case.
    fs::remove(dir_ / "maps");
  }
}

TEST_F(FileIoPosix, AFailedReservationLeavesTheEarlierLength) {
  // ext4 may fail with a full disk after allocating part of the range, the
  // file lengthened with zeros by then: it gets its earlier length back.
  write_file(dir_ / "out", "earlier output");
  fs::create_hard_link(dir_ / "out", dir_ / "second");
  FaultyFileSystem faults([&](IoOp op, std::size_t) {
    if (op != IoOp::reserve) return orvane::testing_support::Fault{};
    // Plays the part of a partial allocation: the file grows to 1 MiB before the reservation of 4
    // MiB reports a full disk.
    fs::resize_file(dir_ / "out", 1 << 20);
    return failure(ENOSPC);
  });
  auto file = ReplacementFile::create(dir_ / "out", {.size = std::uint64_t{4} << 20, .file_system = &faults});
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code, static_cast<std::uint32_t>(ENOSPC));
  // The error must also tell the caller that the earlier output is still whole.
  EXPECT_FALSE(file.error().earlier_file_incomplete);
  EXPECT_EQ(read_text(dir_ / "second"), "earlier output");
}

TEST_F(FileIoPosix, WithoutReservationTheFreeSpaceDecides) {
  // Where nothing can be reserved, an output that cannot fit is refused
  // before its first byte changes.
  write_file(dir_ / "out", "earlier output");
  fs::create_hard_link(dir_ / "out", dir_ / "second");
  const std::uint64_t free = fs::space(dir_).free;  // root may use the blocks kept back
  // The reservation answers that it is not available, which is no error, so create has to compare
  // the size with the free space itself.
  FaultyFileSystem faults({on_every(IoOp::reserve, absent())});
  // The extra 64 MiB leave room for space that other programs free between the measurement and the
  // call.
  auto too_big = ReplacementFile::create(dir_ / "out",
                                         {.size = free + (std::uint64_t{64} << 20), .file_system = &faults});
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().code, static_cast<std::uint32_t>(ENOSPC));
  EXPECT_EQ(read_text(dir_ / "second"), "earlier output");
  // The same lack of a reservation must not stop an output that does fit.
  auto fits = ReplacementFile::create(dir_ / "out", {.size = 3, .file_system = &faults});
  ASSERT_TRUE(fits);
  ASSERT_TRUE(fits->write_all(as_bytes("new")));
  ASSERT_TRUE(fits->commit());
  EXPECT_EQ(read_text(dir_ / "second"), "new");
}

TEST_F(FileIoPosix, ANewFileGetsTheEarlierGroupInASetgidFolder) {
  // The folder would give a new file its own group: it gets the earlier
  // file's group back, as truncation would have kept it.
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another group needs root";
  fs::create_directory(dir_ / "shared");
  ASSERT_EQ(::chown((dir_ / "shared").c_str(), 0, 12345), 0);
  // The leading 2 is the setgid bit: files made in this folder take its group, 12345, instead of
  // the group of the process.
  ASSERT_EQ(::chmod((dir_ / "shared").c_str(), 02775), 0);
  write_file(dir_ / "shared" / "out", "earlier");
  // The file was made inside the folder and took its group as well, so it is handed to group 0 to
  // differ from what a new file would get.
  ASSERT_EQ(::chown((dir_ / "shared" / "out").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod((dir_ / "shared" / "out").c_str(), 0660), 0);
  replace_with(dir_ / "shared" / "out", "new");
  struct stat st{};
  ASSERT_EQ(::stat((dir_ / "shared" / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(read_text(dir_ / "shared" / "out"), "new");
}

TEST_F(FileIoPosix, AFolderWithADefaultAclGetsItsOutputWrittenInPlace) {
  // A new file would take the folder's default ACL (here: user 65534 may
  // read and write); the earlier file, without one, is written in place.
  fs::create_directory(dir_ / "acl");
  // Made before the folder gets its default ACL, so that it has none of its own.
  write_file(dir_ / "acl" / "out", "earlier");
  // The extended attribute's form: version 2, then per entry a 16-bit tag
  // and 16-bit permissions (one word here) and a 32-bit id.
  const std::uint32_t kUndefined = 0xFFFFFFFF;
  const std::vector<std::uint32_t> acl = {2,          0x00070001, kUndefined, 0x00060002,
                                          65534,      0x00050004, kUndefined, 0x00060010,
                                          kUndefined, 0x00050020, kUndefined};
  std::string bytes(acl.size() * 4, '\0');
  // Writes each word with its lowest byte first, whatever the machine's byte order: 0x00070001
  // becomes 01 00 07 00. The eleven words fill 44 bytes.
  for (std::size_t i = 0; i < acl.size(); ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>(acl[i] >> (8 * b));
  if (::setxattr((dir_ / "acl").c_str(), "system.posix_acl_default", bytes.data(), bytes.size(), 0) != 0)
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  struct stat was{};
  ASSERT_EQ(::stat((dir_ / "acl" / "out").c_str(), &was), 0);
  replace_with(dir_ / "acl" / "out", "new");
  struct stat now{};
  ASSERT_EQ(::stat((dir_ / "acl" / "out").c_str(), &now), 0);
  // The same inode number shows that the file was overwritten and not replaced by a new one.
  EXPECT_EQ(now.st_ino, was.st_ino);
  EXPECT_EQ(now.st_mode, was.st_mode);
  // A size of 0 only asks how long the attribute is; a negative result means that it could not be
  // found.
  EXPECT_LT(::getxattr((dir_ / "acl" / "out").c_str(), "system.posix_acl_access", nullptr, 0), 0);
  EXPECT_EQ(read_text(dir_ / "acl" / "out"), "new");
}

TEST_F(FileIoPosix, LinksIntoProcLeadToTheOpenFileItself) {
  // /proc/self/fd/N leads to the open file, whatever its text says: an
  // open file with a name gets the content; one without is refused, and
  // no file is made after the text ("held (deleted)").
  write_file(dir_ / "held", "earlier");
  // Keeps the file open for the whole test, so that the /proc link made below has something to
  // lead to.
  const int fd = ::open((dir_ / "held").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  fs::create_symlink("/proc/self/fd/" + std::to_string(fd), dir_ / "out");
  replace_with(dir_ / "out", "new");
  EXPECT_EQ(read_text(dir_ / "held"), "new");
  // With its last name gone the open file has nothing that a rename could replace, and the text of
  // the /proc link no longer names an existing file.
  fs::remove(dir_ / "held");
  auto unnamed = ReplacementFile::create(dir_ / "out");
  EXPECT_FALSE(unnamed);
  ::close(fd);
  // Only the link is left: the refused create made no file under any name.
  EXPECT_EQ(names(), std::vector<std::string>{"out"});
}

TEST_F(FileIoPosix, AChainOfLinksLongerThanAPathIsFollowed) {
  // Each text is short enough, but joined they pass PATH_MAX; the kernel
  // follows them one at a time, and so does the replacement.
  std::string dots;
  // This gives 2000 characters per link. One text stays below the usual PATH_MAX of 4096, but the
  // three joined come to about 6000.
  for (int i = 0; i < 1000; ++i) dots += "./";
  fs::create_symlink(dots + "hop1", dir_ / "out");
  fs::create_symlink(dots + "hop2", dir_ / "hop1");
  fs::create_symlink(dots + "target", dir_ / "hop2");
  write_file(dir_ / "target", "earlier");
  replace_with(dir_ / "out", "new");
  // The content arrives behind the third link, so each hop was resolved without building one
  // joined path that the system would reject.
  EXPECT_EQ(read_text(dir_ / "target"), "new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "out"));
}

}  // namespace
}  // namespace skald
