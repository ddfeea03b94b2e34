#include <windows.h>

#include "file_handle.hpp"

namespace skald::detail {
namespace {

HANDLE as_handle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}  // NOLINT(performance-no-int-to-ptr)
std::intptr_t as_int(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

IoError last_error(const char* what) { return IoError::system(::GetLastError(), what); }

}  // namespace

IoResult<std::intptr_t> open_file_for_reading(const std::filesystem::path& path) {
  HANDLE h =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open"));
  return as_int(h);
}

IoResult<std::intptr_t> create_new_file(const std::filesystem::path& path) {
  // CREATE_NEW never opens a file that is already there.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) return as_int(h);
  const DWORD code = ::GetLastError();
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return kNoFile;
  return std::unexpected(IoError::system(code, "create"));
}

IoResult<std::size_t> read_file(std::intptr_t file, std::byte* buffer, std::size_t size) {
  DWORD got = 0;
  if (!::ReadFile(as_handle(file), buffer, static_cast<DWORD>(size), &got, nullptr)) {
    const DWORD code = ::GetLastError();
    // A pipe whose writer has gone reads as the end of the file.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(IoError::system(code, "read"));
  }
  return got;
}

IoResult<std::size_t> write_file(std::intptr_t file, const std::byte* bytes, std::size_t size) {
  DWORD written = 0;
  if (!::WriteFile(as_handle(file), bytes, static_cast<DWORD>(size), &written, nullptr))
    return std::unexpected(last_error("write"));
  return written;
}

IoResult<void> close_file(std::intptr_t file) {
  if (!::CloseHandle(as_handle(file))) return std::unexpected(last_error("close"));
  return {};
}

void release_file(std::intptr_t file) noexcept { ::CloseHandle(as_handle(file)); }

IoResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return std::unexpected(last_error("rename"));
  return {};
}

void remove_file(const std::filesystem::path& path) noexcept { ::DeleteFileW(path.c_str()); }

std::uint64_t current_process_id() noexcept { return ::GetCurrentProcessId(); }

std::uint32_t disk_full_error() noexcept { return ERROR_DISK_FULL; }

}  // namespace skald::detail
