// What tells files apart, whatever their names.
#pragma once

#include <compare>
#include <cstdint>

namespace skald {

// The identity of a file, whatever its names: device and inode on POSIX,
// volume and file index on Windows.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace skald
