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
#include <span>
#include <vector>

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

// A new file that will replace `target` as a whole. The bytes go to a fresh
// temporary file in the target's directory; `commit` moves it over the target
// only once everything was written and closed. Whatever fails, or when the
// object is destroyed uncommitted, the temporary file is removed and an
// earlier file at the target stays as it was.
class ReplacementFile {
 public:
  // Creates the temporary file beside `target`. Fails with the operating
  // system's error (no such directory, no permission, ...).
  static IoResult<ReplacementFile> create(const std::filesystem::path& target);

  // Writes all of `bytes`, retrying short writes. A write that takes no bytes
  // at all fails.
  IoResult<void> write_all(std::span<const std::byte> bytes);

  // Closes the temporary file and renames it over the target. On failure the
  // temporary file is removed. Requires: not committed yet.
  IoResult<void> commit();

  const std::filesystem::path& temp_path() const { return temp_path_; }

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

 private:
  ReplacementFile(std::intptr_t handle, std::filesystem::path temp, std::filesystem::path target)
      : handle_(handle), temp_path_(std::move(temp)), target_(std::move(target)) {}
  void discard() noexcept;

  std::intptr_t handle_;
  std::filesystem::path temp_path_;
  std::filesystem::path target_;
};

// Every byte of the file at `path`, read in chunks until the end, however
// large the file claims to be (pipes and FIFOs claim nothing). Fails with the
// operating system's error, or with out of memory when the bytes do not fit.
IoResult<std::vector<std::byte>> read_whole_file(const std::filesystem::path& path);

}  // namespace skald
