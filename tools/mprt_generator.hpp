// Synthetic MPRT files for tests and benchmarks: placed instances with
// realistic model names, positions over a large map, mostly axis-aligned or
// yaw-only rotations and scales near 1.
//
// The output depends only on the seed and the count, bit for bit, on every
// compiler and standard library: the generator uses its own random number
// engine and integer arithmetic, never the <random> distributions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "skald/io_error.hpp"

namespace orvane {

// One entry as the file stores it: the angles are degrees, not a quaternion.
struct GeneratedMprtEntry {
  std::string name;  // valid UTF-8, 8 to 30 bytes, no 0x00
  std::array<float, 3> position;
  std::array<float, 3> angles;  // about X, Y, Z, in degrees
  float scale;
};

// A deterministic stream of entries.
class MprtGenerator {
 public:
  explicit MprtGenerator(std::uint64_t seed);

  // The next entry of the stream. Reuses `entry`'s string storage.
  void next(GeneratedMprtEntry& entry);
  GeneratedMprtEntry next();

 private:
  std::uint64_t next_u64();
  std::uint32_t below(std::uint32_t bound);  // uniform in [0, bound)
  float unit();                              // uniform in [0, 1), 24 bits
  void make_name(std::string& out);

  std::array<std::uint64_t, 4> state_;
};

// The 12-byte header for `count` entries. The unread bytes 4 to 7 hold a
// fixed marker so that files differ there from zero.
std::array<std::byte, 12> mprt_header(std::uint32_t count);

// Appends `entry` in file form (name, 0x00, position, angles, scale).
void append_mprt_entry(std::vector<std::byte>& out, const GeneratedMprtEntry& entry);

// The bytes of a whole file of `count` entries from `seed`.
std::vector<std::byte> generate_mprt(std::uint64_t seed, std::uint32_t count);

// The first `count` entries of the stream from `seed`.
std::vector<GeneratedMprtEntry> generate_mprt_entries(std::uint64_t seed, std::uint32_t count);

// Writes generate_mprt(seed, count) to `path` (replacing a file there),
// streaming, in constant memory. Returns the file's size in bytes.
skald::IoResult<std::uint64_t> write_generated_mprt(const std::filesystem::path& path, std::uint64_t seed,
                                                    std::uint32_t count);

}  // namespace orvane
