#include <windows.h>

#include <atomic>
#include <limits>
#include <string>
#include <utility>

#include "skald/file_io.hpp"
#include "skald/io_faults.hpp"

namespace skald {
namespace {

using io_faults::Fault;
using io_faults::IoOp;

// Handles travel as integers so that the header needs no <windows.h>;
// 0 stands for "none" because CreateFileW never returns it for a file.
constexpr std::intptr_t kNoHandle = 0;

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t as_int(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

IoError last_error(const char* what) { return IoError::system(::GetLastError(), what); }

IoError injected(const Fault& fault, const char* what) { return IoError::system(fault.error_code, what); }

// ReadFile and WriteFile take a 32-bit count; larger requests are split by the
// callers' loops. 1 GiB keeps each call well inside what every Windows accepts.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// The byte count the fault hook allows for one transfer, or its failure.
IoResult<DWORD> allowed_transfer(IoOp op, std::size_t size, const char* what) {
  Fault fault = io_faults::consult(op, size);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault, what));
  if (fault.action == Fault::Action::short_transfer && fault.max_bytes < size) size = fault.max_bytes;
  if (size > kMaxTransfer) size = kMaxTransfer;
  return static_cast<DWORD>(size);
}

std::filesystem::path temp_path_beside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::wstring name =
      L".orvane-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L".tmp";
  std::filesystem::path dir = target.parent_path();
  return dir.empty() ? std::filesystem::path(name) : dir / name;
}

}  // namespace

IoResult<InputFile> InputFile::open(const std::filesystem::path& path) {
  Fault fault = io_faults::consult(IoOp::open);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault, "open"));
  // Other programs may go on reading, writing, renaming or deleting the file
  // while it is converted, as they could with a POSIX descriptor.
  HANDLE h =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open"));
  return InputFile(as_int(h));
}

IoResult<std::size_t> InputFile::read_some(std::span<std::byte> buffer) {
  if (buffer.empty()) return 0;
  auto size = allowed_transfer(IoOp::read, buffer.size(), "read");
  if (!size) return std::unexpected(size.error());
  if (*size == 0) return 0;
  DWORD got = 0;
  if (!::ReadFile(as_handle(handle_), buffer.data(), *size, &got, nullptr)) {
    DWORD code = ::GetLastError();
    // A pipe whose writer has gone reads as the end of the file.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(IoError::system(code, "read"));
  }
  return static_cast<std::size_t>(got);
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != kNoHandle) ::CloseHandle(as_handle(handle_));
}

IoResult<ReplacementFile> ReplacementFile::create(const std::filesystem::path& target) {
  Fault fault = io_faults::consult(IoOp::create);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault, "create"));
  for (;;) {
    std::filesystem::path temp = temp_path_beside(target);
    // CREATE_NEW never opens a file that is already there, so a name taken
    // by another process is skipped rather than overwritten.
    HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return ReplacementFile(as_int(h), std::move(temp), target);
    DWORD code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
      return std::unexpected(IoError::system(code, "create"));
  }
}

IoResult<void> ReplacementFile::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto size = allowed_transfer(IoOp::write, bytes.size(), "write");
    if (!size) return std::unexpected(size.error());
    DWORD written = 0;
    if (*size != 0 && !::WriteFile(as_handle(handle_), bytes.data(), *size, &written, nullptr))
      return std::unexpected(last_error("write"));
    if (written == 0) return std::unexpected(IoError::system(ERROR_DISK_FULL, "write took no bytes"));
    bytes = bytes.subspan(written);
  }
  return {};
}

IoResult<void> ReplacementFile::commit() {
  HANDLE h = as_handle(std::exchange(handle_, kNoHandle));
  Fault fault = io_faults::consult(IoOp::close);
  BOOL closed = ::CloseHandle(h);
  if (fault.action == Fault::Action::fail || !closed) {
    IoError error = fault.action == Fault::Action::fail ? injected(fault, "close") : last_error("close");
    discard();
    return std::unexpected(error);
  }
  fault = io_faults::consult(IoOp::rename);
  if (fault.action == Fault::Action::fail ||
      !::MoveFileExW(temp_path_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    IoError error = fault.action == Fault::Action::fail ? injected(fault, "rename") : last_error("rename");
    discard();
    return std::unexpected(error);
  }
  temp_path_.clear();
  return {};
}

void ReplacementFile::discard() noexcept {
  if (handle_ != kNoHandle) ::CloseHandle(as_handle(std::exchange(handle_, kNoHandle)));
  if (!temp_path_.empty()) {
    ::DeleteFileW(temp_path_.c_str());
    temp_path_.clear();
  }
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      temp_path_(std::exchange(other.temp_path_, {})),
      target_(std::move(other.target_)) {}

ReplacementFile::~ReplacementFile() { discard(); }

}  // namespace skald
