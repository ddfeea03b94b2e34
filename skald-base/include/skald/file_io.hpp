// The file operations that Orvane needs, behind one small interface: the
// portable rules in file_io.cpp over the system's file handles
// (file_handle_posix.cpp, file_handle_win32.cpp).
//
// Every read, write, open, create, rename and remove passes through a fault
// hook (skald/io_faults.hpp) so that tests can make any single one of them
// fail or come up short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "skald/io_error.hpp"

namespace skald {

// A file opened for reading only. Closed when destroyed.
class InputFile {
 public:
  // Opens `path` for reading. Fails with the operating system's error. Never
  // blocks on a FIFO without a writer: such a file reads as empty.
  static IoResult<InputFile> open(const std::filesystem::path& path);

  // Reads at most `buffer.size()` bytes. Returns how many were read; 0 means
  // the end of the file (or an empty `buffer`).
  IoResult<std::size_t> read_some(std::span<std::byte> buffer);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

 private:
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// A new file that will replace `target` as a whole, as create-or-truncate
// would but without ever showing a half-written file:
// - a symbolic link at `target` is followed to its final target (a dangling
//   link's target is created), and the link stays;
// - the bytes go to a temporary file in the final target's folder, unnamed
//   where the file system allows (so that nothing is left even if the
//   process is killed), and `commit` moves it over the target only once
//   everything was written and closed;
// - the new file gets the earlier file's permissions, and its owner and
//   group where the process may set them.
// Whatever fails, or when the object is destroyed uncommitted, the temporary
// file is removed and an earlier file at the target stays as it was.
//
// Two kinds of earlier file are written in place instead, truncated first as
// create-or-truncate does, so that a failed write can leave a partial file:
// one with other hard links (every name then sees the new content), and one
// in a folder where no temporary file may be created.
class ReplacementFile {
 public:
  // Prepares the new content for `target`. Fails with the operating system's
  // error (no such directory, no permission, ...), with access denied for an
  // earlier file that this process may not write, and refuses a target that
  // is no regular file (a folder, a device, a FIFO), touching nothing.
  static IoResult<ReplacementFile> create(const std::filesystem::path& target);

  // Writes all of `bytes`, retrying short writes. A write that takes no bytes
  // at all fails.
  IoResult<void> write_all(std::span<const std::byte> bytes);

  // Closes the new file and moves it over the target, waiting up to about a
  // second while another program holds either file. On failure the
  // temporary file is removed. Requires: not committed yet.
  IoResult<void> commit();

  // The path that the content goes to, after links.
  const std::filesystem::path& target() const { return target_; }

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

 private:
  enum class Method : std::uint8_t { unnamed, named, in_place };
  ReplacementFile(std::intptr_t handle, Method method, std::filesystem::path target)
      : handle_(handle), method_(method), target_(std::move(target)) {}
  // Unnamed where the file system allows, else under a fresh name.
  static IoResult<ReplacementFile> create_beside(const std::filesystem::path& target);
  // Gives the temporary file a fresh name beside the target through
  // `attempt`, which reports false for a name already taken.
  using NameAttempt = std::function<IoResult<bool>(const std::filesystem::path&)>;
  IoResult<void> take_fresh_name(const NameAttempt& attempt);
  void forget_temp_name() noexcept;
  void discard() noexcept;

  std::intptr_t handle_;
  Method method_;
  std::filesystem::path target_;
  // The temporary file's name while it has one on disk, and its entry among
  // the files that remove_unfinished_files removes.
  std::filesystem::path temp_path_;
  int unfinished_slot_ = -1;
};

// Removes every temporary file that an uncommitted ReplacementFile has on
// disk under a name, for a process that is about to end by a signal or a
// console event (their commits then fail). Async-signal-safe.
void remove_unfinished_files() noexcept;

}  // namespace skald
