// MPRT file bytes built by hand, the one place the tests spell the format out:
//   header  "mprt", a u32 the reader never reads, the u32 entry count
//   entry   the model name, a NUL, seven f32: position x y z, the angles
//           about x y z in degrees, the scale
// All numbers little-endian. Tests that need a broken file take the pieces
// (header, entries, the little-endian appenders) and cut or change them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_contents.hpp"

namespace orvane::testing_support {

struct RawEntry {
  std::string name;  // any bytes, written as they are
  float px = 0, py = 0, pz = 0;
  float ax = 0, ay = 0, az = 0;
  float scale = 1;
};

// Appends `v` in four little-endian bytes; a float by its bit pattern.
void put_u32(Bytes& out, std::uint32_t v);
void put_f32(Bytes& out, float v);

// The twelve header bytes announcing `count` entries.
Bytes mprt_header(std::uint32_t count, std::uint32_t unread = 0);

// Appends one entry.
void put_entry(Bytes& out, const RawEntry& entry);

// A whole, well-formed file holding `entries`.
Bytes mprt_bytes(const std::vector<RawEntry>& entries);

}  // namespace orvane::testing_support
