#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <string>

#include "file_handle.hpp"

namespace skald::detail {
namespace {

HANDLE as_handle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);  // NOLINT(performance-no-int-to-ptr): a handle kept as an integer
}
std::intptr_t as_int(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

IoError last_error(const char* what) { return IoError::system(::GetLastError(), what); }

bool set_delete_mark(HANDLE h, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The target of the symbolic link at `path` as written in it; empty for any
// other kind of reparse point (a junction, a cloud file, ...).
IoResult<std::wstring> symbolic_link_text(const std::filesystem::path& path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::unexpected(last_error("find"));
  ::FindClose(search);
  if (found.dwReserved0 != IO_REPARSE_TAG_SYMLINK) return std::wstring();
  HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open link"));
  // The reparse data of a symbolic link: tag, sizes, then the substitute and
  // print names as offsets into the path buffer (ntifs.h's
  // REPARSE_DATA_BUFFER, which the user-mode headers lack).
  struct SymbolicLinkData {
    ULONG tag;
    USHORT data_length;
    USHORT reserved;
    USHORT substitute_offset;
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
    ULONG flags;
    WCHAR path_buffer[1];
  };
  constexpr ULONG kRelative = 1;  // SYMLINK_FLAG_RELATIVE
  alignas(SymbolicLinkData) unsigned char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD got = 0;
  const BOOL ok =
      ::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer, &got, nullptr);
  const DWORD code = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return std::unexpected(IoError::system(code, "read link"));
  const auto* data = reinterpret_cast<const SymbolicLinkData*>(buffer);
  const std::size_t header = offsetof(SymbolicLinkData, path_buffer);
  if (got < header || data->tag != IO_REPARSE_TAG_SYMLINK ||
      header + data->print_offset + std::size_t{data->print_length} > got)
    return std::unexpected(IoError::system(ERROR_INVALID_REPARSE_DATA, "read link"));
  // The print name is the path as the user wrote it: a relative one for a
  // relative link, a plain drive path rather than \??\C:\... otherwise.
  std::wstring text(data->path_buffer + data->print_offset / sizeof(WCHAR),
                    data->print_length / sizeof(WCHAR));
  if (text.empty() && (data->flags & kRelative) == 0) {
    if (header + data->substitute_offset + std::size_t{data->substitute_length} > got)
      return std::unexpected(IoError::system(ERROR_INVALID_REPARSE_DATA, "read link"));
    text.assign(data->path_buffer + data->substitute_offset / sizeof(WCHAR),
                data->substitute_length / sizeof(WCHAR));
    if (text.starts_with(L"\\??\\")) text.erase(0, 4);  // the NT prefix before a drive path
  }
  return text;
}

}  // namespace

IoResult<std::intptr_t> open_file_for_reading(const std::filesystem::path& path) {
  HANDLE h =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open"));
  return as_int(h);
}

IoResult<PathState> inspect_path(const std::filesystem::path& path) {
  PathState state;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return state;
    return std::unexpected(IoError::system(code, "attributes"));
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    auto text = symbolic_link_text(path);
    if (!text) return std::unexpected(text.error());
    if (!text->empty()) {
      state.kind = PathState::Kind::link;
      state.link_text = std::move(*text);
      return state;
    }
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    state.kind = PathState::Kind::other;
    return state;
  }
  // Windows refuses to replace a read-only file, but wine run as root does
  // not: the attribute is checked here so that it holds everywhere.
  state.kind = PathState::Kind::regular;
  state.writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info)) state.link_count = info.nNumberOfLinks;
    ::CloseHandle(h);
  }
  return state;
}

IoResult<std::intptr_t> create_new_file(const std::filesystem::path& path) {
  // CREATE_NEW never opens a file that is already there. The file is marked
  // for deletion at once, so that it goes with the process however that
  // ends (Ctrl+C, a closed window, TerminateProcess) until keep_file.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return kNoFile;
    return std::unexpected(IoError::system(code, "create"));
  }
  if (!set_delete_mark(h, true)) {
    IoError error = last_error("mark for deletion");
    ::CloseHandle(h);
    ::DeleteFileW(path.c_str());
    return std::unexpected(error);
  }
  return as_int(h);
}

IoResult<std::intptr_t> create_unnamed_file(const std::filesystem::path&) { return kNoFile; }

IoResult<bool> name_unnamed_file(std::intptr_t, const std::filesystem::path&) {
  return std::unexpected(IoError::system(ERROR_NOT_SUPPORTED, "link"));
}

IoResult<std::intptr_t> open_for_overwriting(const std::filesystem::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open"));
  return as_int(h);
}

// A new file inherits its folder's permissions, as the earlier one did.
void copy_permissions(std::intptr_t, const PathState&) noexcept {}

IoResult<void> keep_file(std::intptr_t file) {
  if (!set_delete_mark(as_handle(file), false)) return std::unexpected(last_error("keep"));
  return {};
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

void remove_file(const wchar_t* path) noexcept { ::DeleteFileW(path); }

std::uint64_t current_process_id() noexcept { return ::GetCurrentProcessId(); }

std::uint32_t disk_full_error() noexcept { return ERROR_DISK_FULL; }
std::uint32_t access_denied_error() noexcept { return ERROR_ACCESS_DENIED; }
std::uint32_t not_a_file_error() noexcept { return ERROR_INVALID_FUNCTION; }
std::uint32_t too_many_links_error() noexcept { return ERROR_CANT_RESOLVE_FILENAME; }

bool is_permission_error(std::uint32_t code) noexcept { return code == ERROR_ACCESS_DENIED; }

bool is_busy_error(std::uint32_t code) noexcept {
  // MoveFileExW reports a target that another program holds open without
  // sharing its deletion as access denied (a read-only target never gets
  // this far).
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

}  // namespace skald::detail
