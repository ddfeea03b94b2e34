/*
 * Assembles the file in memory by appending, with the numbers going through put_u32, so the order
 * of the calls is the byte layout.
 */
#include "mprt_builder.hpp"

#include <bit>

namespace orvane::testing_support {

void put_u32(Bytes& out, std::uint32_t v) {
  // The lowest byte goes first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_f32(Bytes& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }

Bytes mprt_header(std::uint32_t count, std::uint32_t unread) {
  Bytes out = {'m', 'p', 'r', 't'};
  put_u32(out, unread);
  put_u32(out, count);
  return out;
}

void put_entry(Bytes& out, const RawEntry& entry) {
  out.insert(out.end(), entry.name.begin(), entry.name.end());
  out.push_back(0);
  for (float v : {entry.px, entry.py, entry.pz, entry.ax, entry.ay, entry.az, entry.scale}) put_f32(out, v);
}

Bytes mprt_bytes(const std::vector<RawEntry>& entries) {
  // The count comes from the list, so header and entries agree; an empty list gives the header
  // alone.
  Bytes out = mprt_header(static_cast<std::uint32_t>(entries.size()));
  for (const RawEntry& entry : entries) put_entry(out, entry);
  return out;
}

}  // namespace orvane::testing_support
