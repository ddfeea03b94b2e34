/*
 * Measures and decodes property values in their stored form. Fixed-width types are sized from the
 * value type table, strings by their text plus a 0x00 byte. Decoding is given no length, so the
 * caller must already know that a whole value lies at the pointer, which the extent function can
 * establish.
 */
#include "skald/vorn_value.hpp"

#include <cstring>

namespace skald {
namespace {

template <std::size_t N>
std::array<float, N> load_floats(const std::byte* in) {
  std::array<float, N> v;
  for (std::size_t i = 0; i < N; ++i) v[i] = load_le<float>(in + 4 * i);
  return v;
}

}  // namespace

std::size_t vorn_encoded_size(const VornValue& value) {
  if (const auto* s = std::get_if<kVornStringIndex>(&value)) return s->size() + 1;
  return kVornValueTypes[value.index()].width;
}

VornValue vorn_decode_value(VornPropertyType type, const std::byte* in) {
  switch (vorn_value_type(type).index) {
    case 0:
      return std::to_integer<std::uint8_t>(*in);
    case 1:
      return load_le<std::uint16_t>(in);
    case 2:
      return load_le<std::uint32_t>(in);
    case 3:
      return load_le<std::uint64_t>(in);
    case 4:
      return load_le<float>(in);
    case 5:
      return load_le<double>(in);
    case 6:
      return std::string(reinterpret_cast<const char*>(in));
    case 7:
      return load_floats<2>(in);
    case 8:
      return load_floats<3>(in);
    default:
      return load_floats<4>(in);
  }
}

std::optional<std::size_t> vorn_encoded_extent(VornPropertyType type, std::span<const std::byte> bytes,
                                               std::uint64_t count) {
  if (const std::size_t width = vorn_value_width(type); width != 0) {
    // Dividing keeps the check from overflowing: 6 bytes at width 2 admit a count of 3 and refuse
    // 4.
    if (count > bytes.size() / width) return std::nullopt;
    return static_cast<std::size_t>(count) * width;
  }
  std::size_t at = 0;
  for (std::uint64_t v = 0; v < count; ++v) {
    // Each string takes at least its terminator, so even a huge count ends here after at most one
    // round per byte.
    if (at == bytes.size()) return std::nullopt;
    const void* nul = std::memchr(bytes.data() + at, 0, bytes.size() - at);
    if (nul == nullptr) return std::nullopt;
    at = static_cast<std::size_t>(static_cast<const std::byte*>(nul) - bytes.data()) + 1;
  }
  return at;
}

}  // namespace skald
