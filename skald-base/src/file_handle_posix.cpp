#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "file_handle.hpp"

namespace skald::detail {
namespace {

IoError last_error(const char* what) { return IoError::system(static_cast<std::uint32_t>(errno), what); }

// Runs `call` until it is not interrupted by a signal.
template <class Call>
IoResult<std::size_t> retrying(const char* what, Call call) {
  for (;;) {
    const ssize_t n = call();
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error(what));
  }
}

}  // namespace

IoResult<std::intptr_t> open_file_for_reading(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from blocking; reads
  // are made blocking again right after.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error("open"));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    IoError error = last_error("open");
    ::close(fd);
    return std::unexpected(error);
  }
  return fd;
}

IoResult<PathState> inspect_path(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return PathState{};
    return std::unexpected(last_error("lstat"));
  }
  PathState state;
  if (S_ISLNK(st.st_mode)) {
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
      if (n < 0) return std::unexpected(last_error("readlink"));
      if (static_cast<std::size_t>(n) < text.size()) {
        text.resize(static_cast<std::size_t>(n));
        break;
      }
      text.resize(text.size() * 2);  // the link grew meanwhile
    }
    state.kind = PathState::Kind::link;
    state.link_text = std::move(text);
  } else if (S_ISREG(st.st_mode)) {
    state.kind = PathState::Kind::regular;
    // The effective ids decide, as they do for an open: root may write a
    // file without write permission.
    state.writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    state.link_count = static_cast<std::uint32_t>(st.st_nlink);
    state.mode = st.st_mode & 07777;
    state.owner = st.st_uid;
    state.group = st.st_gid;
  } else {
    state.kind = PathState::Kind::other;
  }
  return state;
}

IoResult<std::intptr_t> create_new_file(const std::filesystem::path& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno == EEXIST) return kNoFile;
    if (errno != EINTR) return std::unexpected(last_error("create"));
  }
}

IoResult<std::intptr_t> create_unnamed_file(const std::filesystem::path& dir) {
  // The name is given through /proc/self/fd later: without /proc, such a
  // file could never be named.
  static const bool has_proc = ::access("/proc/self/fd", X_OK) == 0;
  if (!has_proc) return kNoFile;
  for (;;) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    // Older kernels and some file systems (NFS, FAT, FUSE, ...) have none.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return kNoFile;
    if (errno != EINTR) return std::unexpected(last_error("create"));
  }
}

IoResult<bool> name_unnamed_file(std::intptr_t file, const std::filesystem::path& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  return std::unexpected(last_error("link"));
}

IoResult<std::intptr_t> open_for_overwriting(const std::filesystem::path& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd >= 0) return fd;
    if (errno != EINTR) return std::unexpected(last_error("open"));
  }
}

void copy_permissions(std::intptr_t file, const PathState& earlier) noexcept {
  const int fd = static_cast<int>(file);
  // A new file already has this process's owner and group. Owner first:
  // changing it may clear set-user-ID bits that the mode then restores. An
  // ordinary user can set a group of theirs but not the owner.
  static const uid_t own_user = ::geteuid();
  static const gid_t own_group = ::getegid();
  if (earlier.owner != own_user || earlier.group != own_group) {
    if (::fchown(fd, earlier.owner, earlier.group) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), earlier.group);
  }
  (void)::fchmod(fd, earlier.mode);
}

IoResult<void> keep_file(std::intptr_t) { return {}; }

IoResult<std::size_t> read_file(std::intptr_t file, std::byte* buffer, std::size_t size) {
  return retrying("read", [&] { return ::read(static_cast<int>(file), buffer, size); });
}

IoResult<std::size_t> write_file(std::intptr_t file, const std::byte* bytes, std::size_t size) {
  return retrying("write", [&] { return ::write(static_cast<int>(file), bytes, size); });
}

IoResult<void> close_file(std::intptr_t file) {
  // Not retried on EINTR: the descriptor is gone either way on Linux.
  if (::close(static_cast<int>(file)) != 0) return std::unexpected(last_error("close"));
  return {};
}

void release_file(std::intptr_t file) noexcept { ::close(static_cast<int>(file)); }

IoResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error("rename"));
  return {};
}

void remove_file(const char* path) noexcept { ::unlink(path); }

std::uint64_t current_process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

std::uint32_t disk_full_error() noexcept { return ENOSPC; }
std::uint32_t access_denied_error() noexcept { return EACCES; }
std::uint32_t not_a_file_error() noexcept { return EINVAL; }
std::uint32_t too_many_links_error() noexcept { return ELOOP; }

bool is_permission_error(std::uint32_t code) noexcept { return code == EACCES || code == EPERM; }

bool is_busy_error(std::uint32_t) noexcept { return false; }

}  // namespace skald::detail
