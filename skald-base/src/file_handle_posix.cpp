#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

IoResult<std::intptr_t> create_new_file(const std::filesystem::path& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno == EEXIST) return kNoFile;
    if (errno != EINTR) return std::unexpected(last_error("create"));
  }
}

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

void remove_file(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

std::uint64_t current_process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

std::uint32_t disk_full_error() noexcept { return ENOSPC; }

}  // namespace skald::detail
