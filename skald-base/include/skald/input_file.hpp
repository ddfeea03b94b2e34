// The files that Orvane reads: opened once, read from start to end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "skald/file_identity.hpp"
#include "skald/file_system.hpp"
#include "skald/io_error.hpp"

namespace skald {

// A file opened for reading only. Closed when destroyed.
class InputFile {
 public:
  // Opens `path` for reading on `files`, which every later step of the
  // file goes through and which must outlive it. Fails with the operating
  // system's error. Never blocks on a FIFO without a writer: such a file
  // reads as empty.
  static IoResult<InputFile> open(const std::filesystem::path& path,
                                  FileSystem& files = system_file_system());

  // Reads at most `buffer.size()` bytes. Returns how many were read; 0 means
  // the end of the file (or an empty `buffer`).
  IoResult<std::size_t> read_some(std::span<std::byte> buffer);

  // The identity of the file opened, whatever has happened to its name
  // since. Fails for what has none (a pipe under Windows).
  IoResult<FileIdentity> identity() const;

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

 private:
  InputFile(std::intptr_t handle, FileSystem& files) : handle_(handle), files_(&files) {}
  std::intptr_t handle_;
  FileSystem* files_;
};

}  // namespace skald
