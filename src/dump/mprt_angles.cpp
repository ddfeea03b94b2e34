/*
 * Scans an MPRT file in chunks of up to 64 KiB and collects the three angles of each entry. A
 * small state machine consumes the bytes: first the header is skipped, then each entry alternates
 * between a name ending in a zero byte and a fixed tail of 28 bytes. Its state lives outside the
 * read loop, so a header, name or tail may be split between reads at any byte.
 */
#include "mprt_angles.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "skald/file_io.hpp"

namespace orvane::dump {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kPositionSize = 12;
constexpr std::size_t kTailSize = 28;  // position, angles, scale
constexpr std::size_t kChunkSize = std::size_t{64} << 10;

}  // namespace

std::optional<std::vector<float>> read_mprt_angles(const std::filesystem::path& path, std::size_t count) {
  auto file = skald::InputFile::open(path);
  if (!file) return std::nullopt;
  std::vector<float> angles;
  angles.reserve(3 * count);
  const auto chunk = std::make_unique<std::byte[]>(kChunkSize);
  // The bytes still to skip (the header), whether a name is being skipped,
  // and the part of an entry's fixed tail gathered so far.
  std::size_t skip = kHeaderSize;
  bool in_name = true;
  std::byte tail[kTailSize];
  std::size_t tail_size = 0;
  while (angles.size() < 3 * count) {
    auto n = file->read_some({chunk.get(), kChunkSize});
    // An error and an end of file before `count` entries give the same result, and the angles
    // gathered so far are dropped. For a count of 0 nothing is read and the list is empty.
    if (!n || *n == 0) return std::nullopt;
    std::span<const std::byte> bytes(chunk.get(), *n);
    while (!bytes.empty() && angles.size() < 3 * count) {
      if (skip != 0) {
        const std::size_t k = std::min(skip, bytes.size());
        skip -= k;
        bytes = bytes.subspan(k);
      } else if (in_name) {
        const void* zero = std::memchr(bytes.data(), 0, bytes.size());
        // Without a zero byte the whole rest belongs to the name, which goes on in the next chunk.
        if (zero == nullptr) {
          bytes = {};
        } else {
          bytes =
              bytes.subspan(static_cast<std::size_t>(static_cast<const std::byte*>(zero) - bytes.data()) + 1);
          in_name = false;
        }
      } else {
        // A tail split as 20 and 8 bytes is copied in two rounds, and decoded only once all 28 are
        // there.
        const std::size_t k = std::min(kTailSize - tail_size, bytes.size());
        std::memcpy(tail + tail_size, bytes.data(), k);
        tail_size += k;
        bytes = bytes.subspan(k);
        if (tail_size == kTailSize) {
          for (std::size_t i = 0; i < 3; ++i) {
            // The angles follow the position, at bytes 12, 16 and 20 of the tail. They are put
            // together from little-endian bytes, whatever the host's byte order.
            const std::byte* p = tail + kPositionSize + 4 * i;
            const std::uint32_t bits =
                std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
                std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
            angles.push_back(std::bit_cast<float>(bits));
          }
          tail_size = 0;
          in_name = true;
        }
      }
    }
  }
  return angles;
}

}  // namespace orvane::dump
