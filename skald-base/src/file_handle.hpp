// The operating system's file handles, as the portable file layer
// (file_io.cpp) uses them: file_handle_posix.cpp and file_handle_win32.cpp.
// None of these consult the fault hook; file_io.cpp does that around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "skald/io_error.hpp"

namespace skald::detail {

// Handles travel as integers so that no header needs <windows.h>. kNoFile is
// never a POSIX descriptor, nor a handle that CreateFileW returns.
inline constexpr std::intptr_t kNoFile = -1;

// Opens `path` for reading only, leaving other programs free to read, write,
// rename or delete it. Never blocks on a FIFO without a writer.
IoResult<std::intptr_t> open_file_for_reading(const std::filesystem::path& path);

// Creates `path` for writing, only if no file of that name exists: kNoFile
// when one does.
IoResult<std::intptr_t> create_new_file(const std::filesystem::path& path);

// Reads up to `size` bytes, at most kMaxFileTransfer: the count read, 0 at the
// end of the file (also when a pipe's writer has gone).
IoResult<std::size_t> read_file(std::intptr_t file, std::byte* buffer, std::size_t size);

// Writes up to `size` bytes, at most kMaxFileTransfer: the count taken.
IoResult<std::size_t> write_file(std::intptr_t file, const std::byte* bytes, std::size_t size);

// One transfer stays inside what every system takes in one call (Windows
// counts in 32 bits); callers loop for more.
inline constexpr std::size_t kMaxFileTransfer = std::size_t{1} << 30;

// Closes `file`. Fails with what the close reports: delayed write errors
// (network file systems, quotas) surface here.
IoResult<void> close_file(std::intptr_t file);

// Closes `file`, ignoring any failure.
void release_file(std::intptr_t file) noexcept;

// Moves the file `from` to `to`, replacing a file there in one step.
IoResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file `path`, ignoring any failure.
void remove_file(const std::filesystem::path& path) noexcept;

// This process's id, for names that no other running Orvane uses.
std::uint64_t current_process_id() noexcept;

// The system's error code for a full disk.
std::uint32_t disk_full_error() noexcept;

}  // namespace skald::detail
