// The operating system's files, as the file layer (InputFile,
// ReplacementFile, FolderSyncs) uses them, behind one interface that is
// passed in: the real system of this platform (system_file_system), or one
// that a test puts in its place. Every method is one step that the layer
// takes; the real ones make no other calls into each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "skald/file_identity.hpp"
#include "skald/io_error.hpp"

namespace skald {

// Handles travel as integers so that no header needs <windows.h>. kNoFile is
// never a POSIX descriptor, nor a handle that CreateFileW returns.
inline constexpr std::intptr_t kNoFile = -1;

// A folder opened once and named by its handle from then on, so that every
// step after the look acts in that folder even when its path is renamed or
// a link is put in its place: a descriptor on POSIX; on Windows a handle
// that keeps the folder from being renamed while it is held. The path it
// was opened by serves what only takes paths (Windows, signal handlers).
// Closed when destroyed.
class Folder {
 public:
  Folder() = default;
  Folder(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  std::intptr_t handle() const { return handle_; }
  const std::filesystem::path& path() const { return path_; }
  // The path of `name` in this folder.
  std::filesystem::path path_of(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::intptr_t handle_ = kNoFile;
  std::filesystem::path path_;
};

// The folder that holds a name, as the rules for links, renames and new
// files see it (POSIX; a folder elsewhere keeps the defaults).
struct FolderState {
  std::uint32_t owner = 0;
  bool sticky = false;
  bool world_writable = false;
  // kind regular only: whether this process may create and remove names
  // in the folder, as the system answers, and whether the folder gives
  // new files a default ACL.
  bool writable = true;
  bool default_acl = false;
};

// Who this process is, as the same rules see it (POSIX).
struct ProcessState {
  std::uint32_t user = 0;
  // Root: it may give a file any owner and group, and rename over any
  // file in a sticky folder.
  bool privileged = false;
};

// What is at a name in a folder, without following a link there, and
// around it: facts only, which plan_replacement weighs.
struct PathState {
  enum class Kind : std::uint8_t { none, regular, link, other };
  Kind kind = Kind::none;

  // kind link: the link's own text, relative to the link's folder unless
  // absolute.
  std::filesystem::path link_text;
  // A link that the system follows to an object rather than by its text
  // (Linux's /proc/PID/fd/N): the identity of the regular file it leads to,
  // which its text must lead to as well, and whether that file still has a
  // name (false only then). A link to anything but a regular file has kind
  // other.
  std::optional<FileIdentity> link_object;
  bool link_object_named = true;

  // kinds regular and link (POSIX): the owner of the file or of the link
  // itself, the folder that holds it, and this process.
  std::uint32_t owner = 0;
  FolderState folder;
  ProcessState process;

  // kind regular:
  FileIdentity identity;
  // Whether this process may write the file (an administrator may write a
  // file without write permission; a read-only attribute stops everyone).
  bool writable = false;
  std::uint32_t link_count = 1;
  std::uint64_t size = 0;
  // POSIX: the permission bits and group, and whether that group is one of
  // this process's own.
  std::uint32_t mode = 0;
  std::uint32_t group = 0;
  bool group_is_own = true;
  // Windows: the owner and the DACL as bytes, as a new file's are compared
  // with them; empty where they could not be read, none on POSIX.
  std::optional<std::string> security;
  // What a new file would not carry. Where the system cannot tell, these
  // say that there is something, so that the file is written in place.
  bool has_acl = false;
  bool has_extended_attributes = false;
  bool has_attribute_flags = false;
  bool hidden_or_system = false;
  bool mount_point = false;
  // Another program holds the file open without sharing its deletion
  // (Windows), so that a rename over it would fail.
  bool held_open = false;
};

// What a new file made beside an earlier one took of it (copy_owner).
struct CopiedOwner {
  // POSIX: whether the system let the earlier owner and group be set.
  bool owner_and_group_set = true;
  // Windows: the new file's owner and DACL, as PathState::security.
  std::optional<std::string> security = std::nullopt;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `path` for reading only, leaving other programs free to read,
  // write, rename or delete it. Never blocks on a FIFO without a writer.
  virtual IoResult<std::intptr_t> open_for_reading(const std::filesystem::path& path) = 0;

  // The identity of the open file `file`: fails for what has none (a pipe
  // under Windows).
  virtual IoResult<FileIdentity> identify(std::intptr_t file) = 0;

  // Opens the folder `path` (empty: the current one), relative to `base`
  // when given and `path` is relative, following links as an open would.
  virtual IoResult<Folder> open_folder(const Folder* base, const std::filesystem::path& path) = 0;

  // Looks at `name` in `folder`. Fails only when the system cannot tell (a
  // folder that may not be searched, ...); a missing file is kind none.
  virtual IoResult<PathState> inspect(const Folder& folder, const std::filesystem::path& name) = 0;

  // Creates a file without a name in `folder`, open for reading and
  // writing, which vanishes if the process ends before it is linked:
  // kNoFile where the system or the file system has no such files.
  virtual IoResult<std::intptr_t> create_unnamed(const Folder& folder) = 0;

  // Gives the unnamed file `file` the name `name` in `folder`: false when a
  // file of that name exists.
  virtual IoResult<bool> link_unnamed(std::intptr_t file, const Folder& folder,
                                      const std::filesystem::path& name) = 0;

  // Creates `name` in `folder` for reading and writing, only if no file of
  // that name exists: kNoFile when one does. On Windows the new file is
  // marked for deletion, so that it goes when the process ends in any way
  // before set_deletion(false).
  virtual IoResult<std::intptr_t> create_new(const Folder& folder, const std::filesystem::path& name) = 0;

  // Opens the existing regular file `name` in `folder` for writing, without
  // truncating it, without following a link and without blocking; fails
  // unless what it opened is a regular file with identity `expected` (a
  // file swapped in after the look, a FIFO, ...).
  virtual IoResult<std::intptr_t> open_in_place(const Folder& folder, const std::filesystem::path& name,
                                                const FileIdentity& expected) = 0;

  // Takes this process's advisory lock on `file` for writing, waiting while
  // another process holds it.
  virtual IoResult<void> lock(std::intptr_t file) = 0;

  // Reserves space for `size` bytes from the start of `file`, so that a
  // full disk or a size limit fails here, before any byte changes: false
  // where the file system cannot reserve. A failure may leave the file
  // longer (ext4 keeps what it allocated before the disk was full).
  virtual IoResult<bool> reserve(std::intptr_t file, std::uint64_t size) = 0;

  // The bytes that this process may still write to the file system of
  // `folder` (quotas aside).
  virtual IoResult<std::uint64_t> free_space(const Folder& folder) = 0;

  // Sets the length of `file` to `size` bytes.
  virtual IoResult<void> set_length(std::intptr_t file, std::uint64_t size) = 0;

  // Gives the new file `file` the permissions, owner and group of the
  // earlier file `earlier` where the system lets it (POSIX; on Windows a
  // new file takes its owner and DACL from the process and the folder), and
  // reports what it got.
  virtual IoResult<CopiedOwner> copy_owner(std::intptr_t file, const PathState& earlier) = 0;

  // Writes up to `size` bytes, at most kMaxFileTransfer: the count taken.
  virtual IoResult<std::size_t> write(std::intptr_t file, const std::byte* bytes, std::size_t size) = 0;

  // Reads up to `size` bytes, at most kMaxFileTransfer: the count read, 0 at
  // the end of the file (also when a pipe's writer has gone).
  virtual IoResult<std::size_t> read(std::intptr_t file, std::byte* buffer, std::size_t size) = 0;

  // Reads up to `size` bytes from `offset` of a file opened for reading
  // and writing, leaving its position alone: the count read, 0 at the end.
  virtual IoResult<std::size_t> read_at(std::intptr_t file, std::uint64_t offset, std::byte* buffer,
                                        std::size_t size) = 0;

  // Puts the content of `file` on the disk, so that a rename after it is
  // short and survives a power cut.
  virtual IoResult<void> sync(std::intptr_t file) = 0;

  // Puts the names in `folder` on the disk, so that a file linked or
  // renamed there keeps that name after a power cut.
  virtual IoResult<void> sync_folder(const Folder& folder) = 0;

  // Starts putting the `size` bytes of `file` from `offset` on the disk,
  // without waiting, so that a later sync has less left to do. A hint: it
  // cannot fail, and may do nothing.
  virtual void start_writeback(std::intptr_t file, std::uint64_t offset, std::uint64_t size) noexcept = 0;

  // Sets or clears the deletion mark of a file made by create_new (Windows;
  // nothing to do on POSIX, where such a file is removed by name).
  virtual IoResult<void> set_deletion(std::intptr_t file, bool marked) = 0;

  // Moves the file `from` of `folder` (open as `file`) to `to` in the same
  // folder, replacing a file there in one step.
  virtual IoResult<void> rename(std::intptr_t file, const Folder& folder, const std::filesystem::path& from,
                                const std::filesystem::path& to) = 0;

  // Closes `file`. Fails with what the close reports: delayed write errors
  // (network file systems, quotas) surface here. The handle is gone either
  // way.
  virtual IoResult<void> close(std::intptr_t file) = 0;
};

// One transfer stays inside what every system takes in one call (Windows
// counts in 32 bits); callers loop for more.
inline constexpr std::size_t kMaxFileTransfer = std::size_t{1} << 30;

// The real file system of this platform.
FileSystem& system_file_system();

}  // namespace skald
