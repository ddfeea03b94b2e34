// The three angles of every MPRT entry, as the file stores them.
//
// The MPRT reader hands on each entry's rotation as the quaternion that the
// conversion stores; the angles it came from are not kept. The map view shows
// both, so it reads them in a second pass over a file the reader has already
// accepted.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace orvane::dump {

// The angles about X, Y and Z (degrees, three floats per entry, in file
// order) of the first `count` entries of the MPRT file at `path`, read in
// pieces of bounded size. Nothing when the file can no longer be read or no
// longer holds `count` entries (a pipe read once, a file changed since).
std::optional<std::vector<float>> read_mprt_angles(const std::filesystem::path& path, std::size_t count);

}  // namespace orvane::dump
