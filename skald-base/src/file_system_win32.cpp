#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "skald/file_system.hpp"
#include "skald/found_file.hpp"
#include "system_files.hpp"

namespace skald::detail {
namespace {

HANDLE as_handle(std::intptr_t h) {
  // A handle kept as an integer, as the file layer stores every handle.
  return reinterpret_cast<HANDLE>(h);  // NOLINT(performance-no-int-to-ptr)
}
std::intptr_t as_int(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

IoError last_error(const char* what) { return IoError::system(::GetLastError(), what); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// What the system knows of the file or folder at `path`, a link there
// followed.
IoResult<BY_HANDLE_FILE_INFORMATION> file_information(const std::filesystem::path& path) {
  HANDLE h =
      ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open"));
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = ::GetFileInformationByHandle(h, &info);
  IoError error = last_error("file information");
  ::CloseHandle(h);
  if (!ok) return std::unexpected(error);
  return info;
}

// Whether another program holds `path` open without letting it be deleted,
// so that a rename over it would fail.
bool held_without_delete_sharing(const std::filesystem::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  ::CloseHandle(h);
  return false;
}

// The owner and the DACL of the open file `h` as bytes, with whether the
// DACL inherits from the folder, so that two files can be compared; empty
// where the system cannot tell.
std::string owner_and_dacl(HANDLE h) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return {};
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  std::string bytes;
  if (::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    bytes.push_back((control & SE_DACL_PROTECTED) != 0 ? 'p' : 'i');
    if (owner != nullptr) bytes.append(static_cast<const char*>(owner), ::GetLengthSid(owner));
    bytes.push_back('|');
    if (dacl != nullptr) bytes.append(reinterpret_cast<const char*>(dacl), dacl->AclSize);
  }
  ::LocalFree(descriptor);
  return bytes;
}

// The lock that Orvanes take on a file written in place: one byte far past
// any real content, so that it keeps other Orvanes out without getting in
// the way of programs that read or write the file.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;

class Win32FileSystem final : public FileSystem {
 public:
  IoResult<std::intptr_t> open_for_reading(const std::filesystem::path& path) override {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open"));
    return as_int(h);
  }

  IoResult<FileIdentity> identify(std::intptr_t file) override {
    // Only a file on a disk has an identity that an output could share.
    if (::GetFileType(as_handle(file)) != FILE_TYPE_DISK)
      return std::unexpected(IoError::system(ERROR_INVALID_FUNCTION, "file information"));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(as_handle(file), &info))
      return std::unexpected(last_error("file information"));
    return identity_of(info);
  }

  IoResult<Folder> open_folder(const Folder* base, const std::filesystem::path& path) override {
    std::filesystem::path full = base != nullptr && path.is_relative() ? base->path() / path : path;
    if (full.empty()) full = L".";
    // Without delete sharing, so that the folder cannot be renamed or
    // removed while it is held: its path then names it throughout.
    HANDLE h =
        ::CreateFileW(full.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // A missing folder is a missing part of the path, as a create there
      // reports it.
      const DWORD code = ::GetLastError();
      return std::unexpected(
          IoError::system(code == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : code, "open folder"));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ::CloseHandle(h);
      return std::unexpected(IoError::system(ERROR_DIRECTORY, "open folder"));
    }
    return Folder(as_int(h), std::move(full));
  }

  IoResult<PathState> inspect(const Folder& folder, const std::filesystem::path& name) override {
    const std::filesystem::path path = folder.path_of(name);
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
    state.hidden_or_system = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    auto info = file_information(path);
    if (!info) return std::unexpected(info.error());
    state.identity = identity_of(*info);
    state.link_count = info->nNumberOfLinks;
    state.size = (std::uint64_t{info->nFileSizeHigh} << 32) | info->nFileSizeLow;
    state.held_open = held_without_delete_sharing(path);
    state.security.emplace();
    HANDLE h = ::CreateFileW(path.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      state.security = owner_and_dacl(h);
      ::CloseHandle(h);
    }
    return state;
  }

  IoResult<std::intptr_t> create_unnamed(const Folder&) override { return kNoFile; }

  IoResult<bool> link_unnamed(std::intptr_t, const Folder&, const std::filesystem::path&) override {
    return std::unexpected(IoError::system(ERROR_NOT_SUPPORTED, "link"));
  }

  IoResult<std::intptr_t> create_new(const Folder& folder, const std::filesystem::path& name) override {
    const std::filesystem::path path = folder.path_of(name);
    // CREATE_NEW never opens a file that is already there. The file is
    // marked for deletion at once, so that it goes with the process however
    // that ends (Ctrl+C, a closed window, TerminateProcess) until it is
    // renamed into place.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

  IoResult<std::intptr_t> open_in_place(const Folder& folder, const std::filesystem::path& name,
                                        const FileIdentity& expected) override {
    const std::filesystem::path path = folder.path_of(name);
    // Others who hold the file open for writing, as a viewer that shares
    // writing does, keep it; a link is not followed.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open"));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) || ::GetFileType(h) != FILE_TYPE_DISK ||
        identity_of(info) != expected || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      ::CloseHandle(h);
      return std::unexpected(
          IoError::system(ERROR_INVALID_FUNCTION, "the file changed after it was looked at"));
    }
    return as_int(h);
  }

  IoResult<void> lock(std::intptr_t file) override {
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    if (!::LockFileEx(as_handle(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at))
      return std::unexpected(last_error("lock"));
    return {};
  }

  IoResult<std::uint64_t> free_space(const Folder& folder) override {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(folder.path().c_str(), &available, nullptr, nullptr))
      return std::unexpected(last_error("free space"));
    return available.QuadPart;
  }

  IoResult<bool> reserve(std::intptr_t file, std::uint64_t size) override {
    LARGE_INTEGER current{};
    if (!::GetFileSizeEx(as_handle(file), &current)) return std::unexpected(last_error("size"));
    // Only ever more: an allocation size below the end of the file cuts it.
    if (size <= static_cast<std::uint64_t>(current.QuadPart)) return true;
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(as_handle(file), FileAllocationInfo, &allocation, sizeof allocation)) {
      const DWORD code = ::GetLastError();
      // wine has no allocation sizes.
      if (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
          code == ERROR_CALL_NOT_IMPLEMENTED)
        return false;
      return std::unexpected(IoError::system(code, "reserve"));
    }
    return true;
  }

  IoResult<void> set_length(std::intptr_t file, std::uint64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(as_handle(file), FileEndOfFileInfo, &end, sizeof end))
      return std::unexpected(last_error("set length"));
    return {};
  }

  // A new file gets its owner from this process and its DACL from the
  // folder; nothing of the earlier file's is given to it.
  IoResult<CopiedOwner> copy_owner(std::intptr_t file, const PathState&) override {
    return CopiedOwner{.security = owner_and_dacl(as_handle(file))};
  }

  IoResult<std::size_t> write(std::intptr_t file, const std::byte* bytes, std::size_t size) override {
    DWORD written = 0;
    if (!::WriteFile(as_handle(file), bytes, static_cast<DWORD>(size), &written, nullptr))
      return std::unexpected(last_error("write"));
    return written;
  }

  IoResult<std::size_t> read(std::intptr_t file, std::byte* buffer, std::size_t size) override {
    DWORD got = 0;
    if (!::ReadFile(as_handle(file), buffer, static_cast<DWORD>(size), &got, nullptr)) {
      const DWORD code = ::GetLastError();
      // A pipe whose writer has gone reads as the end of the file.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
      return std::unexpected(IoError::system(code, "read"));
    }
    return got;
  }

  IoResult<std::size_t> read_at(std::intptr_t file, std::uint64_t offset, std::byte* buffer,
                                std::size_t size) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(as_handle(file), buffer, static_cast<DWORD>(size), &got, &at)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_HANDLE_EOF) return 0;
      return std::unexpected(IoError::system(code, "read"));
    }
    return got;
  }

  IoResult<void> sync(std::intptr_t file) override {
    if (!::FlushFileBuffers(as_handle(file))) return std::unexpected(last_error("flush"));
    return {};
  }

  IoResult<void> sync_folder(const Folder& folder) override {
    // Flushing a folder takes a handle that may write it.
    HANDLE h = ::CreateFileW(folder.path().c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error("open folder"));
    const BOOL flushed = ::FlushFileBuffers(h);
    IoError error = last_error("flush folder");
    ::CloseHandle(h);
    if (!flushed) return std::unexpected(std::move(error));
    return {};
  }

  // Windows writes back on its own schedule; FlushFileBuffers waits for it.
  void start_writeback(std::intptr_t, std::uint64_t, std::uint64_t) noexcept override {}

  IoResult<void> set_deletion(std::intptr_t file, bool marked) override {
    if (!set_delete_mark(as_handle(file), marked)) return std::unexpected(last_error("deletion mark"));
    return {};
  }

  IoResult<void> rename(std::intptr_t file, const Folder& folder, const std::filesystem::path&,
                        const std::filesystem::path& to) override {
    // By the handle, which stays open: the file keeps its deletion mark up
    // to the attempt, and no other program can get in between.
    std::error_code error;
    const std::wstring target = std::filesystem::absolute(folder.path_of(to), error).native();
    if (error) return std::unexpected(IoError::system(static_cast<std::uint32_t>(error.value()), "rename"));
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.data(), info->FileNameLength);
    if (!::SetFileInformationByHandle(as_handle(file), FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size())))
      return std::unexpected(last_error("rename"));
    return {};
  }

  IoResult<void> close(std::intptr_t file) override {
    if (!::CloseHandle(as_handle(file))) return std::unexpected(last_error("close"));
    return {};
  }
};

}  // namespace

void release_file(std::intptr_t file) noexcept { ::CloseHandle(as_handle(file)); }

void remove_file(const wchar_t* path) noexcept { ::DeleteFileW(path); }

void remove_file_in(const Folder& folder, const std::filesystem::path& name) noexcept {
  ::DeleteFileW(folder.path_of(name).c_str());
}

std::uint64_t current_process_id() noexcept { return ::GetCurrentProcessId(); }

std::uint32_t disk_full_error() noexcept { return ERROR_DISK_FULL; }
std::uint32_t access_denied_error() noexcept { return ERROR_ACCESS_DENIED; }
std::uint32_t not_a_file_error() noexcept { return ERROR_INVALID_FUNCTION; }
std::uint32_t too_many_links_error() noexcept { return ERROR_CANT_RESOLVE_FILENAME; }

bool is_permission_error(std::uint32_t code) noexcept { return code == ERROR_ACCESS_DENIED; }

bool is_busy_error(std::uint32_t code) noexcept {
  // A rename over a target that another program holds open without sharing
  // its deletion reports access denied (a read-only target never gets this
  // far).
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

}  // namespace skald::detail

namespace skald {

FileSystem& system_file_system() {
  static detail::Win32FileSystem system;
  return system;
}

IoResult<FoundFile> find_file(const std::filesystem::path& path) {
  auto info = detail::file_information(path);
  if (!info) return std::unexpected(info.error());
  return FoundFile{detail::identity_of(*info), (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

}  // namespace skald
