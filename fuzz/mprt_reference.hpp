// An independent reading of MPRT bytes for the fuzz targets: what a correct
// reader must deliver for a given input, written straight from the format
// rather than through the program's reader, so that the two check each
// other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::fuzz {

struct ReferenceEntry {
  std::string model_path;
  std::array<std::uint32_t, 3> position;  // bit patterns
  std::array<std::uint32_t, 4> rotation;  // x, y, z, w bit patterns
  std::uint32_t scale;                    // bit pattern of the single value
};

enum class ReferenceFailure : std::uint8_t { unexpected_eof, invalid_data };

struct ReferenceResult {
  std::vector<ReferenceEntry> entries;  // empty on failure
  std::optional<ReferenceFailure> failure;
};

// The single-precision sine and cosine of an angle in radians. The program
// brings its own; the reference uses the same one, so that it checks the
// arithmetic around them.
struct ReferenceSinCos {
  float sin;
  float cos;
};
using SinCosFunction = ReferenceSinCos (*)(float radians);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no truncated sequence.
bool is_valid_utf8(std::string_view text);

// Reads `bytes` as a whole MPRT file.
ReferenceResult read_mprt_reference(std::span<const std::uint8_t> bytes, SinCosFunction sincos);

// The rotation for angles in degrees about X, Y and Z, in single precision,
// operation by operation as the format defines it.
std::array<float, 4> reference_quaternion(float ax, float ay, float az, SinCosFunction sincos);

}  // namespace orvane::fuzz
