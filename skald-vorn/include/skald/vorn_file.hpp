// A Vorn document (its root trees) and the writer that puts it on disk.
//
// File layout, all integers little-endian, nothing aligned:
//   header   "vorn", u32 version 1, u32 root count, u32 reserved 0
//   record   u32 identifier, u32 record size, u64 hash, u32 property count,
//            u32 child count, property records, child records
//   property u16 type, u16 name length, u32 value count, name bytes, values
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "skald/io_error.hpp"
#include "skald/replacement_file.hpp"
#include "skald/vorn_node.hpp"

namespace skald {

inline constexpr std::uint32_t kVornVersion = 1;
inline constexpr std::size_t kVornWriteBufferSize = 8192;

class VornFile {
 public:
  VornFile() = default;

  // Takes over `root` and appends it to the roots.
  void add_root(VornNode root);

  std::span<const VornNode> roots() const { return roots_; }

  // Writes the document to `path` with its extension set to "vorn" (see
  // vorn_output_path). The tree is checked first: one that the format cannot
  // hold is refused with invalid data before any file is created. The bytes
  // go through an 8192-byte buffer into a ReplacementFile (skald/replacement_file.hpp),
  // which replaces the target only once it is complete, or writes it in
  // place where a new file could not stand in for it, as `options` say
  // (their size is the document's); a target that is one of
  // `options.untouchable` is refused. Its folder is synced before it
  // returns, or handed to `options.folder_syncs`.
  IoResult<void> write(const std::filesystem::path& path, ReplacementOptions options = {}) const;

  // The complete file contents, as write() would store them.
  IoResult<std::vector<std::byte>> to_bytes() const;

  friend bool operator==(const VornFile&, const VornFile&) = default;

 private:
  std::vector<VornNode> roots_;
};

// `path` with the extension "vorn": a last component holding a dot that is
// not its first character is cut at its last dot, then ".vorn" is appended.
// A path whose last component is not a file name (a root, a drive, "..",
// ".") is returned unchanged.
std::filesystem::path vorn_output_path(const std::filesystem::path& path);

// The size field of `node`'s record header, in wrapping 32-bit arithmetic.
std::uint32_t node_size(const VornNode& node);

}  // namespace skald
