// The Win32 file layer: UTF-16 names kept as they are, sharing modes that let
// other programs keep working with the files, and the replacement protocol
// (temporary file, MoveFileExW) under every kind of failure.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <aclapi.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "faulty_file_system.hpp"
#include "file_contents.hpp"
#include "scratch_dir.hpp"
#include "skald/found_file.hpp"
#include "skald/input_file.hpp"
#include "skald/replacement_file.hpp"
#include "system_error_text.hpp"

namespace skald {
namespace {

namespace fs = std::filesystem;
using orvane::testing_support::failure;
using orvane::testing_support::Fault;
using orvane::testing_support::FaultyFileSystem;
using orvane::testing_support::IoOp;
using orvane::testing_support::on_every;
using orvane::testing_support::on_first;
using orvane::testing_support::read_text;
using orvane::testing_support::short_transfer;
using orvane::testing_support::write_file;

// GoogleTest builds a new fixture object for each test, so every test starts in a scratch
// directory of its own and can compare entries() with a complete list of names.
class FileIoWin32Test : public ::testing::Test {
 protected:
  std::vector<std::string> entries() const { return scratch_.names(); }
  // The result is a view and copies nothing. In a call such as bytes("new") the temporary string
  // lives until the end of the full expression, so the span must not be kept beyond that call.
  static std::span<const std::byte> bytes(const std::string& s) { return std::as_bytes(std::span(s)); }

  orvane::testing_support::ScratchDir scratch_;
  // Must stay below scratch_: members are initialised in the order of declaration, and this one
  // calls scratch_.path().
  const fs::path dir_ = scratch_.path();
};

// Collects chunks until a read returns 0 bytes. A failed read is recorded as a test failure and
// also ends the loop, so an error cannot make it spin. `chunk` must not be 0: read_some answers an
// empty buffer with 0, which looks like the end of the file.
std::string read_all(InputFile& in, std::size_t chunk) {
  std::string out;
  std::vector<std::byte> buffer(chunk);
  for (;;) {
    auto n = in.read_some(buffer);
    EXPECT_TRUE(n.has_value());
    if (!n || *n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

// Writes "payload" to `target` through the file layer and reads it back.
void round_trip(const fs::path& target) {
  // The ASSERT macros return from this helper only; the calling test carries on with its next
  // name.
  auto out = ReplacementFile::create(target);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // The string_view leaves out the literal's terminating zero, so exactly 7 bytes are written.
  ASSERT_TRUE(out->write_all(std::as_bytes(std::span(std::string_view("payload")))).has_value());
  auto committed = out->commit();
  ASSERT_TRUE(committed.has_value()) << committed.error().message();

  // The name on disk is exactly the UTF-16 we asked for.
  WIN32_FIND_DATAW found;
  // The search returns the name as the directory holds it, which opening the file would not
  // reveal. It treats * and ? as wildcards, so names passed to this helper must not contain them.
  HANDLE search = ::FindFirstFileW(target.c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  ::FindClose(search);
  EXPECT_EQ(std::wstring(found.cFileName), target.filename().native());

  auto in = InputFile::open(target);
  ASSERT_TRUE(in.has_value()) << in.error().message();
  // Chunks of 3 make the 7 bytes arrive in at least three reads, followed by the empty one that
  // ends the loop.
  EXPECT_EQ(read_all(*in, 3), "payload");
}

TEST_F(FileIoWin32Test, NamesKeepNonAsciiLetters) {
  // The last name holds a proper surrogate pair: one letter, two units for the pair and five for
  // the extension make the 8 units shown in the trace.
  for (const std::wstring& name : {std::wstring(L"gr\u00fcn \u00e9t\u00e9.mprt"),
                                   std::wstring(L"\u5730\u56f3.vorn"), std::wstring(L"c\xD83D\xDE00.mprt")}) {
    SCOPED_TRACE(testing::Message() << "name of " << name.size() << " units");
    round_trip(dir_ / name);
  }
}

TEST_F(FileIoWin32Test, NamesKeepUnpairedSurrogates) {
  // Windows stores any sequence of 16-bit units in a name; wine, whose files
  // live under UTF-8 names, refuses unpaired surrogates. The file layer must
  // pass the units through untouched either way: it succeeds exactly where
  // the system call itself does.
  bool refused = false;
  // The first name has a high surrogate followed by an ordinary letter, the second a low surrogate
  // with nothing before it. Neither forms a pair, so a strict conversion to UTF-8 would have to
  // refuse or alter both.
  for (const std::wstring& name : {std::wstring(L"a\xD800z.mprt"), std::wstring(L"b\xDC01.mprt")}) {
    SCOPED_TRACE(testing::Message() << "name of " << name.size() << " units");
    fs::path target = dir_ / name;
    // Asks the system directly whether it takes the name. CREATE_NEW really makes the file, so it
    // is deleted again before round_trip, which then starts without an earlier file.
    HANDLE probe = ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      ::CloseHandle(probe);
      ::DeleteFileW(target.c_str());
      round_trip(target);
      continue;
    }
    refused = true;
    // Read before any other system call can overwrite the thread's last error; both results below
    // are compared with it.
    DWORD code = ::GetLastError();
    auto in = InputFile::open(target);
    ASSERT_FALSE(in.has_value());
    EXPECT_EQ(in.error().code, code);
    // Creating succeeds even though the target's name is refused; the refusal comes out only when
    // commit() needs that name.
    auto out = ReplacementFile::create(target);
    ASSERT_TRUE(out.has_value());
    auto committed = out->commit();
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error().code, code);
    // `out` is still alive here, so the failed commit itself must have removed the temporary file,
    // without waiting for the destructor.
    EXPECT_TRUE(entries().empty());
  }
  if (refused) GTEST_SKIP() << "this system refuses unpaired surrogates in file names (wine does)";
}

TEST_F(FileIoWin32Test, ReadsInChunksAndHonoursShortReads) {
  std::string content(100000, '\0');
  // The i / 251 term shifts the pattern as it goes on, so a chunk that is lost, repeated or
  // swapped shows up. Offset 0 holds 0, for example, while offset 8192, where the second full
  // chunk starts, holds 32 (57344 + 32, cut to 8 bits).
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  write_file(dir_ / L"big.bin", content);

  auto in = InputFile::open(dir_ / L"big.bin");
  ASSERT_TRUE(in.has_value());
  // 100000 is no multiple of 8192: after twelve full chunks 1696 bytes remain, so the last read
  // fills only part of the buffer.
  EXPECT_EQ(read_all(*in, 8192), content);

  // With transfers cut to 5 bytes, a single read_some call must report 5 of the 64 asked for. It
  // passes the count on and does not loop to fill the buffer.
  FaultyFileSystem faults({on_every(IoOp::read, short_transfer(5))});
  auto again = InputFile::open(dir_ / L"big.bin", faults);
  ASSERT_TRUE(again.has_value());
  std::vector<std::byte> buffer(64);
  auto n = again->read_some(buffer);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 5u);
}

TEST_F(FileIoWin32Test, OpenReportsTheSystemError) {
  auto missing = InputFile::open(dir_ / L"nothing.mprt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, IoErrorKind::system);
  // The ERROR_ macros are signed while `code` is unsigned, hence the cast in these comparisons.
  EXPECT_EQ(missing.error().code, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));

  // A directory cannot be opened as a file.
  fs::create_directory(dir_ / L"folder.mprt");
  auto folder = InputFile::open(dir_ / L"folder.mprt");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));

  // The file created below exists, so only the injected fault can make this open fail, and its
  // code has to come through unchanged.
  FaultyFileSystem faults({on_every(IoOp::open, failure(1234))});
  write_file(dir_ / L"there.mprt", "x");
  auto injected = InputFile::open(dir_ / L"there.mprt", faults);
  ASSERT_FALSE(injected.has_value());
  EXPECT_EQ(injected.error().code, 1234u);
}

TEST_F(FileIoWin32Test, AnOpenInputDoesNotLockTheFile) {
  fs::path path = dir_ / L"shared.mprt";
  write_file(path, "abc");
  // `in` stays open to the end of the test, so each step below runs against a live handle of the
  // file layer.
  auto in = InputFile::open(path);
  ASSERT_TRUE(in.has_value());

  // Another program may still write to it, rename it and delete it.
  HANDLE writer =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  // Sharing is checked both ways: the writer's flags admit the reader that is already there, so a
  // refusal here could only come from the mode `in` was opened with.
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  fs::path moved = dir_ / L"moved.mprt";
  // Renaming and deleting both need delete access, which Windows grants only if every open handle
  // shares deletion.
  EXPECT_TRUE(::MoveFileExW(path.c_str(), moved.c_str(), 0)) << ::GetLastError();
  EXPECT_TRUE(::DeleteFileW(moved.c_str())) << ::GetLastError();
}

TEST_F(FileIoWin32Test, CommitReplacesTheTargetAndLeavesNoTemporaryFile) {
  fs::path target = dir_ / L"level_map.vorn";
  // Longer than the new content, so a tail left over from the old file would show in the final
  // comparison.
  write_file(target, "old content that is longer");
  auto out = ReplacementFile::create(target);
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->write_all(bytes("new")).has_value());
  // Until the commit the earlier file is untouched; the temporary file
  // beside it is marked for deletion (the end-to-end tests end the process
  // while it is written).
  EXPECT_EQ(read_text(target), "old content that is longer");
  // The two entries are the target and the temporary file, which lies in the same folder.
  EXPECT_EQ(entries().size(), 2u);
  ASSERT_TRUE(out->commit().has_value());
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"level_map.vorn"});
}

TEST_F(FileIoWin32Test, RelativeTargetsLandInTheCurrentDirectory) {
  fs::path before = fs::current_path();
  // The current directory belongs to the whole process, so it is set back below for later tests.
  // The inner block destroys `out` before that happens.
  fs::current_path(dir_);
  {
    auto out = ReplacementFile::create(L"here.vorn");
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(out->write_all(bytes("x")).has_value());
    ASSERT_TRUE(out->commit().has_value());
  }
  fs::current_path(before);
  EXPECT_EQ(read_text(dir_ / L"here.vorn"), "x");
}

// Every way a replacement can fail leaves the earlier file intact and no
// temporary file behind.
TEST_F(FileIoWin32Test, FailuresKeepTheEarlierFile) {
  // expected_code is kept apart from the fault because a write that takes nothing carries no
  // system code of its own: the file layer has to report it as ERROR_DISK_FULL.
  struct Case {
    const char* name;
    Fault fault;
    std::uint32_t expected_code;
    IoOp op;
  };
  const Case cases[] = {
      // (Access denied would have the earlier file written in place.)
      {"create fails", failure(ERROR_WRITE_FAULT), ERROR_WRITE_FAULT, IoOp::create},
      {"write fails", failure(ERROR_DISK_FULL), ERROR_DISK_FULL, IoOp::write},
      {"write takes nothing", short_transfer(0), ERROR_DISK_FULL, IoOp::write},
      {"flush fails", failure(ERROR_WRITE_FAULT), ERROR_WRITE_FAULT, IoOp::sync},
      {"deletion mark fails", failure(ERROR_WRITE_FAULT), ERROR_WRITE_FAULT, IoOp::set_deletion},
      // (A rename held up by another program ends in place.)
      {"rename fails", failure(ERROR_WRITE_FAULT), ERROR_WRITE_FAULT, IoOp::rename},
  };
  fs::path target = dir_ / L"out.vorn";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh in each round, so one case cannot spoil the starting point of the next.
    write_file(target, "earlier");
    // Declared before `out`, which is given a pointer to it, so that it is destroyed after `out`.
    FaultyFileSystem faults({on_every(c.op, c.fault)});
    IoError error;
    auto out = ReplacementFile::create(target, {.file_system = &faults});
    // Takes the error of the first step that fails and skips the later ones. The table therefore
    // need not say whether a fault surfaces in create, write_all or commit; only a run through all
    // three counts as a failure of the test.
    if (!out) {
      error = out.error();
    } else if (auto w = out->write_all(bytes("replacement")); !w) {
      error = w.error();
    } else if (auto done = out->commit(); !done) {
      error = done.error();
    } else {
      ADD_FAILURE() << "the replacement succeeded";
    }
    EXPECT_EQ(error.kind, IoErrorKind::system);
    EXPECT_EQ(error.code, c.expected_code);
    out = std::unexpected(IoError{});  // destroys an uncommitted file
    EXPECT_EQ(read_text(target), "earlier");
    EXPECT_EQ(entries(), std::vector<std::string>{"out.vorn"});
  }
}

TEST_F(FileIoWin32Test, RealSystemFailures) {
  // No such directory.
  auto nowhere = ReplacementFile::create(dir_ / L"missing" / L"out.vorn");
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error().code, static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));

  // A directory in the target's place is not replaced by a file.
  fs::create_directory(dir_ / L"taken.vorn");
  auto out = ReplacementFile::create(dir_ / L"taken.vorn");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind, IoErrorKind::system);
  // Only a nonzero code is required, as the test does not fix which one the system gives for a
  // directory.
  EXPECT_NE(out.error().code, 0u);
  EXPECT_TRUE(fs::is_directory(dir_ / L"taken.vorn"));
  EXPECT_EQ(entries(), std::vector<std::string>{"taken.vorn"});

  // Dropped without a commit: nothing remains.
  {
    auto dropped = ReplacementFile::create(dir_ / L"dropped.vorn");
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"taken.vorn"});
}

TEST_F(FileIoWin32Test, ReadOnlyEarlierFileIsRefused) {
  fs::path target = dir_ / L"locked.vorn";
  write_file(target, "earlier");
  ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  // The attribute is taken off straight after this call and before the first ASSERT can leave the
  // test, because Windows does not delete files marked read-only.
  auto out = ReplacementFile::create(target);
  ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read_text(target), "earlier");
  EXPECT_EQ(entries(), std::vector<std::string>{"locked.vorn"});
}

TEST_F(FileIoWin32Test, BusyRenamesAreRetriedForAboutASecondThenWrittenInPlace) {
  fs::path target = dir_ / L"busy.vorn";
  // Three refusals are fewer than commit() puts up with, so the fourth rename succeeds. A thousand
  // are more than it will try, which forces it to write in place.
  for (int refusals : {3, 1000}) {
    SCOPED_TRACE(refusals);
    write_file(target, "earlier");
    // The identity tells the two outcomes apart, since the content is "new" either way: a rename
    // puts another file under the name, while writing in place keeps the same one.
    auto before = find_file(target);
    ASSERT_TRUE(before.has_value());
    FaultyFileSystem faults({on_first(IoOp::rename, refusals, failure(ERROR_SHARING_VIOLATION))});
    auto out = ReplacementFile::create(target, {.file_system = &faults});
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(out->write_all(bytes("new")).has_value());
    // Only commit() is timed, as that is where the renames and the waits between them happen.
    const ULONGLONG start = ::GetTickCount64();
    auto committed = out->commit();
    const ULONGLONG waited = ::GetTickCount64() - start;
    ASSERT_TRUE(committed.has_value()) << committed.error().message();
    EXPECT_EQ(read_text(target), "new");
    auto after = find_file(target);
    ASSERT_TRUE(after.has_value());
    if (refusals == 3) {
      // Three refused attempts and the one that succeeds.
      EXPECT_EQ(faults.calls(IoOp::rename), 4u);
      EXPECT_NE(after->identity, before->identity);
    } else {
      // The earlier file itself took the content.
      EXPECT_GE(waited, 900u);
      // Fewer than 20 attempts in about a second shows that commit() pauses between them and does
      // not retry in a tight loop.
      EXPECT_LT(faults.calls(IoOp::rename), 20u);
      EXPECT_EQ(after->identity, before->identity);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"busy.vorn"});
  }
}

TEST_F(FileIoWin32Test, TargetHeldOpenWithEverySharingIsWrittenInPlace) {
  // A program that shares reading, writing and deletion still keeps a
  // rename over the file from happening: the file is written in place.
  fs::path target = dir_ / L"held.vorn";
  write_file(target, "earlier and longer");
  HANDLE holder =
      ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // `holder` stays open across the whole replacement and is read only after the commit.
  auto out = ReplacementFile::create(target);
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->write_all(bytes("new")).has_value());
  auto committed = out->commit();
  char seen[32] = {};
  DWORD got = 0;
  ::ReadFile(holder, seen, sizeof seen, &got, nullptr);
  ::CloseHandle(holder);
  ASSERT_TRUE(committed.has_value()) << committed.error().message();
  // The old handle still refers to the earlier file, so reading "new" through it proves that this
  // very file was written. Getting 3 bytes, not the former 18, shows that it was also cut to its
  // new length.
  EXPECT_EQ(std::string(seen, got), "new");
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"held.vorn"});
}

TEST_F(FileIoWin32Test, WhileARenameWaitsTheTemporaryFileStaysMarkedForDeletion) {
  // Between attempts the file carries its deletion mark, so that a process
  // ended while it waits leaves nothing; the mark goes only for the attempt.
  // A file marked for deletion cannot be opened again.
  // ERROR_ACCESS_DENIED for a file marked for deletion, as Windows refuses
  // to open one (or reports it pending).
  auto opens = [](const fs::path& path) -> DWORD {
    // Shares everything, so a refusal comes from the file's state or from how others hold it, not
    // from flags too narrow here.
    HANDLE h =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
    // Where the open succeeds despite the mark, the file's DeletePending flag gives the answer
    // instead, and both forms are reported as ERROR_ACCESS_DENIED.
    FILE_STANDARD_INFO info{};
    const BOOL ok = ::GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
    ::CloseHandle(h);
    return ok && info.DeletePending ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  };
  {
    // Setting the mark needs DELETE access on the handle. The handle shares reading, so opens() is
    // not turned away by a sharing violation, and the marked file vanishes when the handle is
    // closed.
    HANDLE marked = ::CreateFileW((dir_ / L"probe").c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, 0, nullptr);
    ASSERT_NE(marked, INVALID_HANDLE_VALUE);
    FILE_DISPOSITION_INFO disposition{TRUE};
    ASSERT_TRUE(::SetFileInformationByHandle(marked, FileDispositionInfo, &disposition, sizeof disposition));
    const DWORD seen = opens(dir_ / L"probe");
    ::CloseHandle(marked);
    // Without this check the expectations on between_attempts could not hold on a system that
    // hides the mark.
    if (seen != ERROR_ACCESS_DENIED) GTEST_SKIP() << "this system shows no pending deletion to others (wine)";
  }
  fs::path target = dir_ / L"busy.vorn";
  write_file(target, "earlier");
  // Finds the temporary file by the start of its name. If there is none, it returns
  // ERROR_FILE_NOT_FOUND, which matches neither expected list, so a vanished file fails the test
  // as well.
  auto temporary_opens = [&]() -> DWORD {
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().native().starts_with(L".orvane")) return opens(e.path());
    return ERROR_FILE_NOT_FOUND;
  };
  // The hook captures these by reference, so they are declared before `files` and outlive it.
  std::vector<DWORD> before_attempt, between_attempts;
  int renames = 0, marks = 0;
  // The hook is asked before the operation is carried out, since its answer decides whether that
  // fails. The samples therefore show the file as it was just before each step.
  FaultyFileSystem files([&](IoOp op, std::size_t) {
    if (op == IoOp::rename) {
      before_attempt.push_back(temporary_opens());
      if (renames++ < 3) return Fault{Fault::Action::fail, ERROR_SHARING_VIOLATION, 0};
    }
    // Every second step on the mark clears it for the next attempt.
    if (op == IoOp::set_deletion) {
      const int mark = marks++;
      // Counted from 0, the even steps clear the mark. Step 0 comes before any rename and is left
      // out; steps 2, 4 and 6 each follow a refused rename, which gives the three samples expected
      // below.
      if (mark % 2 == 0 && mark > 0) between_attempts.push_back(temporary_opens());
    }
    return Fault{};
  });
  auto out = ReplacementFile::create(target, {.file_system = &files});
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->write_all(bytes("new")).has_value());
  ASSERT_TRUE(out->commit().has_value());
  EXPECT_EQ(read_text(target), "new");
  // Three refused renames and the successful one make four samples, each taken with the mark off.
  EXPECT_EQ(before_attempt, std::vector<DWORD>(4, ERROR_SUCCESS));
  EXPECT_EQ(between_attempts, std::vector<DWORD>(3, ERROR_ACCESS_DENIED));
}

TEST_F(FileIoWin32Test, SymbolicLinksAreFollowed) {
  fs::create_directory(dir_ / L"real");
  write_file(dir_ / L"real" / L"target.vorn", "earlier");
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // The link's text is relative, and Windows resolves it from the folder that holds the link, not
  // from the current directory.
  const fs::path link = dir_ / L"level_map.vorn";
  ::CreateSymbolicLinkW(link.c_str(), L"real\\target.vorn", kUnprivileged);
  // The attributes, not the result of the call above, decide whether there is a link to test.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    GTEST_SKIP() << "this system makes no symbolic links (wine shows none)";
  auto out = ReplacementFile::create(link);
  ASSERT_TRUE(out.has_value());
  // The target is resolved when the replacement is created, so the commit replaces the file behind
  // the link and the link itself survives.
  EXPECT_EQ(out->target(), dir_ / L"real" / L"target.vorn");
  ASSERT_TRUE(out->write_all(bytes("new")).has_value());
  ASSERT_TRUE(out->commit().has_value());
  // GetFileAttributesW describes the link and does not follow it.
  EXPECT_NE(::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(read_text(dir_ / L"real" / L"target.vorn"), "new");
}

TEST_F(FileIoWin32Test, TargetHeldOpenForAMomentIsStillReplaced) {
  fs::path target = dir_ / L"viewed.vorn";
  write_file(target, "earlier");
  // Another program holds the earlier file without letting it be deleted,
  // and lets go a little later.
  HANDLE viewer = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  // Tries whether the handle really blocks a rename. Where it does not, the test would prove
  // nothing, so the file is moved back and the test skipped.
  if (::MoveFileExW(target.c_str(), (dir_ / L"probe").c_str(), MOVEFILE_REPLACE_EXISTING)) {
    ::MoveFileExW((dir_ / L"probe").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    ::CloseHandle(viewer);
    GTEST_SKIP() << "this system renames files that others hold open";
  }
  // 150 ms is well within the second or so for which commit() retries, so the first attempts meet
  // the open handle and a later one finds it gone.
  std::thread release([viewer] {
    ::Sleep(150);
    ::CloseHandle(viewer);
  });
  auto out = ReplacementFile::create(target);
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->write_all(bytes("new")).has_value());
  auto committed = out->commit();
  // Joined before the result is asserted: leaving the test with a joinable thread would end the
  // process through std::terminate.
  release.join();
  ASSERT_TRUE(committed.has_value()) << committed.error().message();
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"viewed.vorn"});
}

// How many entries the DACL of `path` holds that it did not inherit, and
// whether it could be read.
std::optional<int> explicit_entries(const fs::path& path) {
  // `dacl` points into the memory of `descriptor`, so only the descriptor is freed, and only after
  // the loop.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return std::nullopt;
  int count = 0;
  // A file may have no DACL at all, which gives a null pointer and a count of 0; nullopt is kept
  // for a failed query.
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (::GetAce(dacl, i, &ace) && (static_cast<const ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE) == 0)
      ++count;
  }
  ::LocalFree(descriptor);
  return count;
}

TEST_F(FileIoWin32Test, AnEarlierFileWithAnEntryOfItsOwnIsWrittenInPlace) {
  // A new file would carry only what its folder passes on: an earlier file
  // with an entry of its own in its DACL (here: Everyone may read) keeps it.
  fs::path target = dir_ / L"shared.vorn";
  write_file(target, "earlier and longer");
  const auto before = explicit_entries(target);
  if (!before) GTEST_SKIP() << "this system shows no DACL";
  // A SID has no fixed length, so the buffer has the largest size one can take, aligned for the
  // structure placed in it.
  alignas(SID) unsigned char everyone[SECURITY_MAX_SID_SIZE];
  // Goes in as the capacity of the buffer and comes back as the length used.
  DWORD size = sizeof everyone;
  ASSERT_TRUE(::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size));
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_READ;
  access.grfAccessMode = GRANT_ACCESS;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  // With TRUSTEE_IS_SID this field carries a pointer to the SID and not a name, hence the cast.
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
  PACL old_dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &old_dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  PACL new_dacl = nullptr;
  // Merges the entry with the present list into a newly allocated one. `old_dacl` lies inside
  // `descriptor`, which must therefore live until this call is done.
  ASSERT_EQ(::SetEntriesInAclW(1, &access, old_dacl, &new_dacl), static_cast<DWORD>(ERROR_SUCCESS));
  const DWORD set = ::SetNamedSecurityInfoW(const_cast<LPWSTR>(target.c_str()), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION, nullptr, nullptr, new_dacl, nullptr);
  ::LocalFree(new_dacl);
  ::LocalFree(descriptor);
  // Counted again because a successful call does not prove that the system kept the entry; an
  // unchanged count skips the test.
  const auto with_entry = explicit_entries(target);
  if (set != ERROR_SUCCESS || with_entry == before)
    GTEST_SKIP() << "this system keeps no DACL of a file's own";
  auto earlier = find_file(target);
  ASSERT_TRUE(earlier.has_value());
  auto out = ReplacementFile::create(target);
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->write_all(bytes("new")).has_value());
  ASSERT_TRUE(out->commit().has_value());
  EXPECT_EQ(read_text(target), "new");
  // The same identity means that the earlier file was written in place, which is how its own entry
  // survives.
  EXPECT_EQ(find_file(target)->identity, earlier->identity);
  EXPECT_EQ(explicit_entries(target), with_entry);
}

TEST_F(FileIoWin32Test, HardLinkedFileIsWrittenInPlace) {
  fs::path target = dir_ / L"out.vorn";
  write_file(target, "earlier and longer");
  // Both names now lead to one file, so its content can be checked through either of them.
  if (!::CreateHardLinkW((dir_ / L"other.vorn").c_str(), target.c_str(), nullptr))
    GTEST_SKIP() << "no hard links here: " << ::GetLastError();
  auto out = ReplacementFile::create(target);
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->write_all(bytes("new")).has_value());
  ASSERT_TRUE(out->commit().has_value());
  EXPECT_EQ(read_text(target), "new");
  // A rename would have split the pair: out.vorn would be a new file and other.vorn would still
  // read "earlier and longer".
  EXPECT_EQ(read_text(dir_ / L"other.vorn"), "new");
  EXPECT_EQ(entries().size(), 2u);
}

TEST_F(FileIoWin32Test, LargeWritesArriveWhole) {
  std::string content(3 * 1024 * 1024 + 17, 'q');
  // A single odd byte in the uniform content gives away a first part that was shifted or written
  // twice.
  content[12345] = 'z';
  fs::path target = dir_ / L"large.vorn";
  {
    // Partial writes of odd sizes must be continued where they stopped.
    FaultyFileSystem faults({on_every(IoOp::write, short_transfer(65537))});
    auto out = ReplacementFile::create(target, {.file_system = &faults});
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(out->write_all(bytes(content)).has_value());
    ASSERT_TRUE(out->commit().has_value());
  }
  EXPECT_EQ(read_text(target), content);
}

TEST(SystemErrorTextWin32, IsOneLineOfTheSystemsText) {
  std::string text = system_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // rfind with position 0 matches only at the very start. The text must not be the numbered
  // fallback checked at the end; its wording is left open.
  EXPECT_NE(text.rfind("error ", 0), 0u) << text;
  EXPECT_EQ(IoError::system(ERROR_FILE_NOT_FOUND, "open").message(), text + " (open)");
  // A number no message belongs to still gives a text.
  EXPECT_EQ(system_error_text(0x2FFFFFFF), "error 805306367");
}

}  // namespace
}  // namespace skald
