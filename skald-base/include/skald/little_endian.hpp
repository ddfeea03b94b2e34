// Little-endian loads and stores of numbers at any address, as both file
// formats keep them. On a little-endian machine each is a single unaligned
// load or store once inlined.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace skald {

namespace detail {

template <std::size_t Size>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> {
  using type = std::uint8_t;
};
template <>
struct UnsignedOfSize<2> {
  using type = std::uint16_t;
};
template <>
struct UnsignedOfSize<4> {
  using type = std::uint32_t;
};
template <>
struct UnsignedOfSize<8> {
  using type = std::uint64_t;
};

}  // namespace detail

// An integer (not bool), or a float or double stored as its IEEE-754 bits.
template <class T>
concept LittleEndianValue =
    (std::integral<T> && !std::same_as<T, bool>) || std::same_as<T, float> || std::same_as<T, double>;

// The value whose sizeof(T) bytes start at `at`. Requires: they are readable.
template <LittleEndianValue T>
[[gnu::always_inline]] inline T load_le(const std::byte* at) {
  using Bits = typename detail::UnsignedOfSize<sizeof(T)>::type;
  Bits bits;
  std::memcpy(&bits, at, sizeof bits);
  if constexpr (std::endian::native == std::endian::big) bits = std::byteswap(bits);
  return std::bit_cast<T>(bits);
}

// Stores `value` in the sizeof(T) bytes at `out` and returns the address just
// after them. Requires: they are writable.
template <LittleEndianValue T>
[[gnu::always_inline]] inline std::byte* store_le(std::byte* out, T value) {
  using Bits = typename detail::UnsignedOfSize<sizeof(T)>::type;
  auto bits = std::bit_cast<Bits>(value);
  if constexpr (std::endian::native == std::endian::big) bits = std::byteswap(bits);
  std::memcpy(out, &bits, sizeof bits);
  return out + sizeof bits;
}

}  // namespace skald
