/*
 * Reads until a read returns nothing instead of asking for the size first, and reports a failed
 * allocation as an IoError.
 */
#include <algorithm>
#include <new>

#include "skald/file_io.hpp"

namespace skald {

IoResult<std::vector<std::byte>> read_whole_file(const std::filesystem::path& path) {
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  std::vector<std::byte> bytes;
  try {
    std::size_t used = 0;
    for (;;) {
      // Leaves at least 64 KiB free for each read: the buffer goes from 0 to 64 KiB, then doubles
      // to 128 and 256.
      if (bytes.size() - used < kChunk) bytes.resize(std::max(bytes.size() * 2, used + kChunk));
      auto got = file->read_some(std::span(bytes).subspan(used));
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      used += *got;
    }
    // Cuts off the zero-filled room that was never read into.
    bytes.resize(used);
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoError::out_of_memory("the file does not fit in memory"));
  }
  return bytes;
}

}  // namespace skald
