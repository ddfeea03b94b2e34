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

// What is at a path, without following a link there.
struct PathState {
  enum class Kind : std::uint8_t { none, regular, link, other };
  Kind kind = Kind::none;
  // kind link: the link's own text, relative to the link's directory unless
  // absolute.
  std::filesystem::path link_text;
  // kind regular: whether this process may write the file (an administrator
  // may write a file without write permission; a read-only attribute stops
  // everyone), and how many names (hard links) the file has.
  bool writable = false;
  std::uint32_t link_count = 1;
  // kind regular, POSIX: the permission bits, owner and group.
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

// Looks at `path`. Fails only when the system cannot tell (a folder on the
// way that may not be searched, ...); a missing file is kind none.
IoResult<PathState> inspect_path(const std::filesystem::path& path);

// Creates `path` for writing, only if no file of that name exists: kNoFile
// when one does. On Windows the new file is marked for deletion, so that it
// goes when the process ends in any way before keep_file.
IoResult<std::intptr_t> create_new_file(const std::filesystem::path& path);

// Creates a file without a name in the folder `dir` (empty: the current
// one), which vanishes if the process ends before name_unnamed_file: kNoFile
// where the system or the file system has no such files.
IoResult<std::intptr_t> create_unnamed_file(const std::filesystem::path& dir);

// Gives the unnamed file `file` the name `path`: false when a file of that
// name exists.
IoResult<bool> name_unnamed_file(std::intptr_t file, const std::filesystem::path& path);

// Opens the existing file `path` for writing and truncates it.
IoResult<std::intptr_t> open_for_overwriting(const std::filesystem::path& path);

// Gives the new file `file` the permissions, and where this process may set
// them the owner and group, of the earlier file `earlier`. Best effort: what
// cannot be copied is left as it was created.
void copy_permissions(std::intptr_t file, const PathState& earlier) noexcept;

// Clears the deletion mark of a file made by create_new_file, so that it
// stays once closed (Windows; nothing to do on POSIX).
IoResult<void> keep_file(std::intptr_t file);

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

// Removes the file `path`, ignoring any failure. Safe in a signal handler.
void remove_file(const std::filesystem::path::value_type* path) noexcept;

// This process's id, for names that no other running Orvane uses.
std::uint64_t current_process_id() noexcept;

// The system's error codes for a full disk, for a file that may not be
// written, for a path that names no regular file, and for a chain of links
// too long to follow.
std::uint32_t disk_full_error() noexcept;
std::uint32_t access_denied_error() noexcept;
std::uint32_t not_a_file_error() noexcept;
std::uint32_t too_many_links_error() noexcept;

// Whether `code` says that the folder may not be written to.
bool is_permission_error(std::uint32_t code) noexcept;

// Whether `code` says that another program holds a file for a moment, so
// that the same step may succeed a little later.
bool is_busy_error(std::uint32_t code) noexcept;

}  // namespace skald::detail
