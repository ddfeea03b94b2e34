#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "skald/file_system.hpp"
#include "skald/found_file.hpp"
#include "system_files.hpp"

namespace skald::detail {
namespace {

IoError last_error(const char* what) { return IoError::system(static_cast<std::uint32_t>(errno), what); }

// Runs `call` until it is not interrupted by a signal.
template <class Call>
auto retrying(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

template <class Call>
IoResult<std::size_t> transfer(const char* what, Call call) {
  const ssize_t n = retrying(call);
  if (n < 0) return std::unexpected(last_error(what));
  return static_cast<std::size_t>(n);
}

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool in_own_groups(gid_t group) {
  if (group == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < n; ++i)
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  return false;
}

// The names of the extended attributes listed by `list` (flistxattr or
// listxattr), each ended by a zero byte; none where the file system has
// none.
template <class List>
IoResult<std::string> extended_attribute_names(List list) {
  std::string names(256, '\0');
  for (;;) {
    const ssize_t n = list(names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<std::size_t>(n));
      return names;
    }
    if (errno == ENOTSUP) return std::string();
    if (errno != ERANGE) return std::unexpected(last_error("listxattr"));
    names.resize(names.size() * 4);
  }
}

bool has_attribute(const std::string& names, std::string_view wanted) {
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view name(names.c_str() + at);
    if (name == wanted) return true;
    at += name.size() + 1;
  }
  return false;
}

// The ACL and the other extended attributes of the file open as `fd` (or
// at `path`, where it could not be opened). SELinux labels every file, and
// a new file gets its label from the folder: that one is not counted.
void look_at_extended_attributes(int fd, const std::filesystem::path& path, PathState& state) {
  auto names =
      fd >= 0
          ? extended_attribute_names([&](char* to, std::size_t size) { return ::flistxattr(fd, to, size); })
          : extended_attribute_names(
                [&](char* to, std::size_t size) { return ::llistxattr(path.c_str(), to, size); });
  if (!names) {
    state.has_extended_attributes = true;  // cannot tell
    return;
  }
  for (std::size_t at = 0; at < names->size();) {
    const std::string_view name(names->c_str() + at);
    at += name.size() + 1;
    if (name == "system.posix_acl_access")
      state.has_acl = true;
    else if (name != "security.selinux")
      state.has_extended_attributes = true;
  }
}

// The attribute flags that chattr sets on the file open as `fd` and that a
// new file would not have (not those that the file system keeps for itself,
// such as extents).
void look_at_attribute_flags(int fd, PathState& state) {
  if (fd < 0) {
    state.has_attribute_flags = true;  // cannot tell
    return;
  }
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    if (errno != ENOTTY && errno != EOPNOTSUPP && errno != EINVAL) state.has_attribute_flags = true;
  } else {
    constexpr unsigned kUserFlags = FS_FL_USER_MODIFIABLE | FS_JOURNAL_DATA_FL | FS_NOCOW_FL;
    state.has_attribute_flags = (static_cast<unsigned>(flags) & kUserFlags) != 0;
  }
}

// Whether the folder open as `dir` gives new files a default ACL.
bool gives_default_acl(int dir) {
  // An O_PATH descriptor lists nothing: the folder is reached through it.
  const int fd = retrying([&] { return ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return true;  // cannot tell
  auto names =
      extended_attribute_names([&](char* to, std::size_t size) { return ::flistxattr(fd, to, size); });
  ::close(fd);
  if (!names) return true;
  return has_attribute(*names, "system.posix_acl_default");
}

// The text of the link `name` in `dir`, `size` bytes long when looked at.
IoResult<std::string> link_text(int dir, const char* name, std::size_t size) {
  std::string text(size + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir, name, text.data(), text.size());
    if (n < 0) return std::unexpected(last_error("readlink"));
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);  // the link grew meanwhile
  }
}

int as_fd(std::intptr_t handle) { return static_cast<int>(handle); }

// What the link `name` in the folder `dir` says, `state` holding what
// was seen around it.
IoResult<PathState> inspect_link(int dir, const std::filesystem::path& name, const struct statx& sx,
                                 PathState state) {
  auto text = link_text(dir, name.c_str(), static_cast<std::size_t>(sx.stx_size));
  if (!text) return std::unexpected(text.error());
  state.kind = PathState::Kind::link;
  state.link_text = std::move(*text);
  // The links of /proc lead to the open object itself; their text only
  // describes it ("/data/x (deleted)", "pipe:[42]").
  struct statfs fs{};
  if (::fstatfs(dir, &fs) != 0) return std::unexpected(last_error("statfs"));
  if (fs.f_type != PROC_SUPER_MAGIC) return state;
  struct stat object{};
  if (::fstatat(dir, name.c_str(), &object, 0) != 0) return std::unexpected(last_error("stat link"));
  if (!S_ISREG(object.st_mode)) {
    state.kind = PathState::Kind::other;
    return state;
  }
  state.link_object = identity_of(object);
  state.link_object_named = object.st_nlink > 0;
  return state;
}

// Runs `call` on a descriptor of `folder` that reads it: an O_PATH one can
// be neither synced nor asked to sync its file system.
template <class Call>
IoResult<void> through_readable(const Folder& folder, const char* what, Call call) {
  const int fd =
      retrying([&] { return ::openat(as_fd(folder.handle()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return std::unexpected(last_error("open folder"));
  const int done = retrying([&] { return call(fd); });
  IoError error = last_error(what);
  ::close(fd);
  if (done != 0) return std::unexpected(std::move(error));
  return {};
}

class PosixFileSystem final : public FileSystem {
 public:
  IoResult<std::intptr_t> open_for_reading(const std::filesystem::path& path) override {
    // O_NONBLOCK keeps the open of a FIFO without a writer from blocking;
    // reads are made blocking again right after.
    const int fd =
        retrying([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
    if (fd < 0) return std::unexpected(last_error("open"));
    // Of the flags that F_SETFL changes, the open set O_NONBLOCK alone.
    if (::fcntl(fd, F_SETFL, 0) < 0) {
      IoError error = last_error("open");
      ::close(fd);
      return std::unexpected(error);
    }
    return fd;
  }

  IoResult<FileIdentity> identify(std::intptr_t file) override {
    struct stat st{};
    if (::fstat(static_cast<int>(file), &st) != 0) return std::unexpected(last_error("fstat"));
    return identity_of(st);
  }

  IoResult<Folder> open_folder(const Folder* base, const std::filesystem::path& path) override {
    const int at = base != nullptr ? as_fd(base->handle()) : AT_FDCWD;
    const char* name = path.empty() ? "." : path.c_str();
    const int fd = retrying([&] { return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return std::unexpected(last_error("open folder"));
    std::filesystem::path full = base != nullptr && path.is_relative() ? base->path() / path : path;
    return Folder(fd, full.empty() ? std::filesystem::path(".") : std::move(full));
  }

  IoResult<PathState> inspect(const Folder& folder, const std::filesystem::path& name) override {
    const int dir_fd = as_fd(folder.handle());
    struct statx sx{};
    if (::statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) {
      if (errno == ENOENT) return PathState{};
      return std::unexpected(last_error("statx"));
    }
    PathState state;
    if (!S_ISLNK(sx.stx_mode) && !S_ISREG(sx.stx_mode)) {
      state.kind = PathState::Kind::other;
      return state;
    }
    struct stat dir{};
    if (::fstat(dir_fd, &dir) != 0) return std::unexpected(last_error("stat folder"));
    state.owner = sx.stx_uid;
    state.folder.owner = dir.st_uid;
    state.folder.sticky = (dir.st_mode & S_ISVTX) != 0;
    state.folder.world_writable = (dir.st_mode & S_IWOTH) != 0;
    state.process.user = ::geteuid();
    state.process.privileged = state.process.user == 0;
    if (S_ISLNK(sx.stx_mode)) return inspect_link(dir_fd, name, sx, std::move(state));

    state.kind = PathState::Kind::regular;
    state.identity = {static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino};
    // The effective ids decide, as they do for an open: root may write a
    // file without write permission.
    state.writable = ::faccessat(dir_fd, name.c_str(), W_OK, AT_EACCESS) == 0;
    state.link_count = sx.stx_nlink;
    state.size = sx.stx_size;
    state.mode = sx.stx_mode & 07777;
    state.group = sx.stx_gid;
    state.group_is_own = in_own_groups(sx.stx_gid);
    const int fd = retrying([&] {
      return ::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    });
    look_at_extended_attributes(fd, folder.path_of(name), state);
    look_at_attribute_flags(fd, state);
    if (fd >= 0) ::close(fd);
    state.folder.default_acl = gives_default_acl(dir_fd);
    state.folder.writable = ::faccessat(dir_fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
    state.mount_point = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                        (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return state;
  }

  IoResult<std::intptr_t> create_unnamed(const Folder& folder) override {
    // The name is given through /proc/self/fd later: without /proc, such a
    // file could never be named.
    static const bool has_proc = ::access("/proc/self/fd", X_OK) == 0;
    if (!has_proc) return kNoFile;
    const int fd =
        retrying([&] { return ::openat(as_fd(folder.handle()), ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666); });
    if (fd >= 0) return fd;
    // Older kernels and some file systems (NFS, FAT, FUSE, ...) have none.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return kNoFile;
    return std::unexpected(last_error("create"));
  }

  IoResult<bool> link_unnamed(std::intptr_t file, const Folder& folder,
                              const std::filesystem::path& name) override {
    const int dir_fd = as_fd(folder.handle());
    // The descriptor itself, where the kernel allows that (to the process
    // that opened the file since Linux 6.10, to privileged ones before),
    // spares the walk through /proc; refused, it says ENOENT.
    static std::atomic<bool> by_descriptor{true};
    const bool tried = by_descriptor.load(std::memory_order_relaxed);
    if (tried) {
      if (::linkat(as_fd(file), "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
      if (errno == EEXIST) return false;
      if (errno != ENOENT) return std::unexpected(last_error("link"));
    }
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    const bool linked = ::linkat(AT_FDCWD, self.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    // Linked through /proc where the descriptor was refused: the kernel
    // refuses that, not the path.
    if (tried && (linked || errno != ENOENT)) by_descriptor.store(false, std::memory_order_relaxed);
    if (linked) return true;
    if (errno == EEXIST) return false;
    return std::unexpected(last_error("link"));
  }

  IoResult<std::intptr_t> create_new(const Folder& folder, const std::filesystem::path& name) override {
    const int fd = retrying([&] {
      return ::openat(as_fd(folder.handle()), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                      0666);
    });
    if (fd >= 0) return fd;
    if (errno == EEXIST) return kNoFile;
    return std::unexpected(last_error("create"));
  }

  IoResult<std::intptr_t> open_in_place(const Folder& folder, const std::filesystem::path& name,
                                        const FileIdentity& expected) override {
    // Without blocking, so that a FIFO swapped in meanwhile cannot hold the
    // program up; what was opened is then checked to be the file looked at.
    const int fd = retrying([&] {
      return ::openat(as_fd(folder.handle()), name.c_str(),
                      O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    });
    if (fd < 0) return std::unexpected(last_error("open"));
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
      IoError error = last_error("fstat");
      ::close(fd);
      return std::unexpected(error);
    }
    const FileIdentity opened = identity_of(st);
    if (!S_ISREG(st.st_mode) || opened != expected) {
      ::close(fd);
      return std::unexpected(IoError::system(EINVAL, "the file changed after it was looked at"));
    }
    return fd;
  }

  IoResult<void> lock(std::intptr_t file) override {
    if (retrying([&] { return ::flock(static_cast<int>(file), LOCK_EX); }) != 0)
      return std::unexpected(last_error("flock"));
    return {};
  }

  IoResult<std::uint64_t> free_space(const Folder& folder) override {
    struct statvfs fs{};
    if (::fstatvfs(as_fd(folder.handle()), &fs) != 0) return std::unexpected(last_error("statvfs"));
    // f_bavail leaves out the blocks kept for root, which root may use.
    const std::uint64_t blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    return blocks * fs.f_frsize;
  }

  IoResult<bool> reserve(std::intptr_t file, std::uint64_t size) override {
    if (size == 0) return true;
    // fallocate itself, not posix_fallocate, which writes blocks where the
    // file system cannot reserve.
    if (retrying([&] { return ::fallocate(static_cast<int>(file), 0, 0, static_cast<off_t>(size)); }) == 0)
      return true;
    if (errno == EOPNOTSUPP || errno == ENOSYS) return false;
    return std::unexpected(last_error("fallocate"));
  }

  IoResult<void> set_length(std::intptr_t file, std::uint64_t size) override {
    if (retrying([&] { return ::ftruncate(static_cast<int>(file), static_cast<off_t>(size)); }) != 0)
      return std::unexpected(last_error("ftruncate"));
    return {};
  }

  IoResult<CopiedOwner> copy_owner(std::intptr_t file, const PathState& earlier) override {
    const int fd = as_fd(file);
    // What the new file was given: the process's owner, and its group or,
    // in a setgid folder, the folder's. Owner first: changing it may clear
    // set-user-ID bits that the mode then restores.
    struct stat made{};
    if (::fstat(fd, &made) != 0) return std::unexpected(last_error("fstat"));
    CopiedOwner copied;
    if (earlier.owner != made.st_uid || earlier.group != made.st_gid) {
      if (::fchown(fd, earlier.owner, earlier.group) != 0) {
        if (errno != EPERM) return std::unexpected(last_error("fchown"));
        copied.owner_and_group_set = false;
      }
    }
    if (::fchmod(fd, earlier.mode) != 0) return std::unexpected(last_error("fchmod"));
    return copied;
  }

  IoResult<std::size_t> write(std::intptr_t file, const std::byte* bytes, std::size_t size) override {
    return transfer("write", [&] { return ::write(static_cast<int>(file), bytes, size); });
  }

  IoResult<std::size_t> read(std::intptr_t file, std::byte* buffer, std::size_t size) override {
    return transfer("read", [&] { return ::read(static_cast<int>(file), buffer, size); });
  }

  IoResult<std::size_t> read_at(std::intptr_t file, std::uint64_t offset, std::byte* buffer,
                                std::size_t size) override {
    return transfer("read", [&] { return ::pread(as_fd(file), buffer, size, static_cast<off_t>(offset)); });
  }

  IoResult<void> sync(std::intptr_t file) override {
    if (retrying([&] { return ::fdatasync(static_cast<int>(file)); }) != 0)
      return std::unexpected(last_error("fdatasync"));
    return {};
  }

  void start_writeback(std::intptr_t file, std::uint64_t offset, std::uint64_t size) noexcept override {
    (void)::sync_file_range(static_cast<int>(file), static_cast<off_t>(offset), static_cast<off_t>(size),
                            SYNC_FILE_RANGE_WRITE);
  }

  IoResult<void> set_deletion(std::intptr_t, bool) override { return {}; }

  IoResult<void> sync_folder(const Folder& folder) override {
    return through_readable(folder, "fsync folder", [](int fd) { return ::fsync(fd); });
  }

  IoResult<void> rename(std::intptr_t, const Folder& folder, const std::filesystem::path& from,
                        const std::filesystem::path& to) override {
    const int dir = as_fd(folder.handle());
    if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0) return std::unexpected(last_error("rename"));
    return {};
  }

  IoResult<void> close(std::intptr_t file) override {
    // Not retried on EINTR: the descriptor is gone either way on Linux.
    if (::close(static_cast<int>(file)) != 0) return std::unexpected(last_error("close"));
    return {};
  }
};

}  // namespace

void release_file(std::intptr_t file) noexcept { ::close(static_cast<int>(file)); }

void remove_file(const char* path) noexcept { ::unlink(path); }

void remove_file_in(const Folder& folder, const std::filesystem::path& name) noexcept {
  ::unlinkat(as_fd(folder.handle()), name.c_str(), 0);
}

std::uint64_t current_process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

std::uint32_t disk_full_error() noexcept { return ENOSPC; }
std::uint32_t access_denied_error() noexcept { return EACCES; }
std::uint32_t not_a_file_error() noexcept { return EINVAL; }
std::uint32_t too_many_links_error() noexcept { return ELOOP; }

bool is_permission_error(std::uint32_t code) noexcept { return code == EACCES || code == EPERM; }

bool is_busy_error(std::uint32_t) noexcept { return false; }

}  // namespace skald::detail

namespace skald {

FileSystem& system_file_system() {
  static detail::PosixFileSystem system;
  return system;
}

IoResult<FoundFile> find_file(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(detail::last_error("stat"));
  return FoundFile{detail::identity_of(st), S_ISDIR(st.st_mode)};
}

}  // namespace skald
