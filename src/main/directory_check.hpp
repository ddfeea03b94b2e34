// Whether a command-line path names a directory, which the batch drops
// without looking inside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvane {

// True when `path` is a directory, links followed. A path whose attributes
// cannot be read (missing, dangling link, access denied, invalid name) is not
// a directory. POSIX: stat() following links. Windows: see
// is_directory_by_attributes.
bool is_directory_candidate(const std::filesystem::path& path);

// Windows file attributes and, for a reparse point, its reparse tag.
struct WindowsAttributes {
  std::uint32_t attributes = 0;
  std::uint32_t reparse_tag = 0;
};

// What the Windows check read about one path.
struct WindowsAttributeReading {
  // Attributes of the path with links followed; nullopt when they could not
  // be read.
  std::optional<WindowsAttributes> followed;
  // The reading failed because a reparse point at the path cannot be
  // followed (ERROR_CANT_ACCESS_FILE, 1920).
  bool unfollowable_reparse_point = false;
  // The reparse point's own attributes, read only in that case.
  std::optional<WindowsAttributes> own;
};

inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kReparseTagNameSurrogateBit = 0x20000000;
inline constexpr std::uint32_t kErrorCantAccessFile = 1920;

// The Windows decision: the directory attribute set, and not a name-surrogate
// reparse point (a symbolic link or junction). Followed attributes decide
// when they were read; otherwise, for a reparse point that cannot be
// followed, its own attributes decide; otherwise it is not a directory.
bool is_directory_by_attributes(const WindowsAttributeReading& reading);

}  // namespace orvane
