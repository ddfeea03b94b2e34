#include "skald/little_endian.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace skald {
namespace {

template <std::size_t N>
std::array<std::byte, N> bytes(const unsigned char (&values)[N]) {
  std::array<std::byte, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = std::byte{values[i]};
  return out;
}

// Stores `value` one byte into a buffer, checks its bytes, the returned end
// and the bytes around, and loads it back.
template <class T, std::size_t N>
void check(T value, const unsigned char (&expected)[N]) {
  static_assert(sizeof(T) == N);
  std::array<std::byte, N + 2> buffer{};
  // An odd address: the loads and stores need no alignment.
  EXPECT_EQ(store_le(buffer.data() + 1, value), buffer.data() + 1 + N);
  const auto want = bytes(expected);
  for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(buffer[1 + i], want[i]) << "byte " << i;
  EXPECT_EQ(buffer[0], std::byte{0});
  EXPECT_EQ(buffer[N + 1], std::byte{0});
  // Compared as bits, so that NaN and -0 count too.
  using Bits = typename detail::UnsignedOfSize<N>::type;
  EXPECT_EQ(std::bit_cast<Bits>(load_le<T>(buffer.data() + 1)), std::bit_cast<Bits>(value));
}

TEST(LittleEndian, StoresTheLowByteFirstAndLoadsItBack) {
  check(std::uint8_t{0xAB}, {0xAB});
  check(std::uint16_t{0x1234}, {0x34, 0x12});
  check(std::uint32_t{0x89ABCDEF}, {0xEF, 0xCD, 0xAB, 0x89});
  check(std::uint64_t{0x0102030405060708}, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01});
  check(std::int32_t{-2}, {0xFE, 0xFF, 0xFF, 0xFF});
  check(1.0f, {0x00, 0x00, 0x80, 0x3F});
  check(-0.0f, {0x00, 0x00, 0x00, 0x80});
  check(std::bit_cast<float>(std::uint32_t{0x7FC00001}), {0x01, 0x00, 0xC0, 0x7F});  // NaN payload kept
  check(1.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F});
  check(std::numeric_limits<double>::denorm_min(), {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
}

}  // namespace
}  // namespace skald
