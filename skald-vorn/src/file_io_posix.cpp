/*
 * Reads input files and writes replacement files through POSIX descriptors, reporting failures as
 * IoError values. A replacement is built in a temporary file next to its target: create opens it,
 * write_all fills it, and commit closes it and renames it over the target. Until that rename
 * succeeds the target keeps its old content, and a ReplacementFile destroyed earlier removes its
 * temporary file. Opens, transfers, the commit's close and the rename consult a fault hook first,
 * which can inject an error or shorten a transfer.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "skald/file_io.hpp"
#include "skald/io_faults.hpp"

namespace skald {
namespace {

using io_faults::Fault;
using io_faults::IoOp;

constexpr std::intptr_t kNoHandle = -1;

IoError last_error(const char* what) { return IoError::system(static_cast<std::uint32_t>(errno), what); }

IoError injected(const Fault& fault, const char* what) { return IoError::system(fault.error_code, what); }

// Runs `call` with the byte count the fault hook allows, retrying on EINTR.
template <class Call>
IoResult<std::size_t> transfer(IoOp op, std::size_t size, const char* what, Call call) {
  Fault fault = io_faults::consult(op, size);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault, what));
  // The hook can only shrink a request: with size 4096 and max_bytes 100, the call gets 100 and
  // the caller sees an ordinary short transfer.
  if (fault.action == Fault::Action::short_transfer && fault.max_bytes < size) size = fault.max_bytes;
  for (;;) {
    ssize_t n = call(size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error(what));
  }
}

// Staying in the target's directory keeps the later rename within one file system, since rename()
// cannot cross them. The process id separates processes and the atomic counter separates calls
// within one.
std::filesystem::path temp_path_beside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::string name = ".orvane-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
  std::filesystem::path dir = target.parent_path();
  return dir.empty() ? std::filesystem::path(name) : dir / name;
}

}  // namespace

IoResult<InputFile> InputFile::open(const std::filesystem::path& path) {
  Fault fault = io_faults::consult(IoOp::open);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault, "open"));
  // O_NONBLOCK keeps the open of a FIFO without a writer from blocking; reads
  // are made blocking again right after.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error("open"));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    // errno is captured before close(), which may overwrite it.
    IoError error = last_error("open");
    ::close(fd);
    return std::unexpected(error);
  }
  return InputFile(fd);
}

IoResult<std::size_t> InputFile::read_some(std::span<std::byte> buffer) {
  // An empty buffer yields 0 without a system call, the same result as the end of the file.
  if (buffer.empty()) return 0;
  int fd = static_cast<int>(handle_);
  return transfer(IoOp::read, buffer.size(), "read",
                  [&](std::size_t n) { return ::read(fd, buffer.data(), n); });
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

IoResult<ReplacementFile> ReplacementFile::create(const std::filesystem::path& target) {
  Fault fault = io_faults::consult(IoOp::create);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault, "create"));
  for (;;) {
    std::filesystem::path temp = temp_path_beside(target);
    // O_EXCL makes an existing file an error instead of opening it; the umask narrows the 0666
    // mode.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return ReplacementFile(fd, std::move(temp), target);
    // A taken name or an interrupted open goes round again, and the counter has moved on, so the
    // next try uses a new name.
    if (errno != EEXIST && errno != EINTR) return std::unexpected(last_error("create"));
  }
}

IoResult<void> ReplacementFile::write_all(std::span<const std::byte> bytes) {
  int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    auto written = transfer(IoOp::write, bytes.size(), "write",
                            [&](std::size_t n) { return ::write(fd, bytes.data(), n); });
    if (!written) return std::unexpected(written.error());
    // Without this check a write that keeps taking 0 bytes would loop forever.
    if (*written == 0) return std::unexpected(IoError::system(ENOSPC, "write took no bytes"));
    bytes = bytes.subspan(*written);
  }
  return {};
}

IoResult<void> ReplacementFile::commit() {
  // The handle is given up before closing, so that discard() on a failure path only unlinks and
  // cannot close the same descriptor number twice.
  int fd = static_cast<int>(std::exchange(handle_, kNoHandle));
  Fault fault = io_faults::consult(IoOp::close);
  // close() reports delayed write errors (NFS, quotas): a failure here means
  // the content may be incomplete, so the target must not be replaced.
  int closed = ::close(fd);
  if (fault.action == Fault::Action::fail || closed != 0) {
    IoError error = fault.action == Fault::Action::fail ? injected(fault, "close") : last_error("close");
    discard();
    return std::unexpected(error);
  }
  fault = io_faults::consult(IoOp::rename);
  if (fault.action == Fault::Action::fail || ::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    // The error is built before discard(), whose unlink() may change errno.
    IoError error = fault.action == Fault::Action::fail ? injected(fault, "rename") : last_error("rename");
    discard();
    return std::unexpected(error);
  }
  // An empty path tells the destructor's discard() that nothing is left to remove.
  temp_path_.clear();
  return {};
}

void ReplacementFile::discard() noexcept {
  if (handle_ != kNoHandle) ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

// The source is left without handle or temporary path, so its destructor neither closes the
// descriptor nor deletes the file now owned here.
ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      temp_path_(std::exchange(other.temp_path_, {})),
      target_(std::move(other.target_)) {}

ReplacementFile::~ReplacementFile() { discard(); }

}  // namespace skald
