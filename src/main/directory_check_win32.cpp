#include <windows.h>

#include "directory_check.hpp"

namespace orvane {
namespace {

// Attributes with links followed, through a handle to the final target;
// directories open thanks to backup semantics.
std::optional<WindowsAttributes> read_followed(const wchar_t* path, DWORD& error) {
  HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return std::nullopt;
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  const BOOL ok = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info);
  error = ok ? 0 : GetLastError();
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  return WindowsAttributes{info.FileAttributes, info.ReparseTag};
}

// The reparse point's own attributes and tag, as the directory listing has
// them.
std::optional<WindowsAttributes> read_own(const wchar_t* path) {
  // A pattern would list other files; such a name cannot exist anyway.
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    if (*p == L'*' || *p == L'?') return std::nullopt;
  }
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(find);
  return WindowsAttributes{data.dwFileAttributes, data.dwReserved0};
}

}  // namespace

bool is_directory_candidate(const std::filesystem::path& path) {
  WindowsAttributeReading reading;
  DWORD error = 0;
  reading.followed = read_followed(path.c_str(), error);
  if (!reading.followed && error == kErrorCantAccessFile) {
    reading.unfollowable_reparse_point = true;
    reading.own = read_own(path.c_str());
  }
  return is_directory_by_attributes(reading);
}

}  // namespace orvane
