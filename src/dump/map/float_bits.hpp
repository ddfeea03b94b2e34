// Floats by their bits, for tables and comparisons that must tell -0 from 0
// and hold NaN equal to itself when its bits are.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace orvane::dump {

template <std::size_t N>
std::array<std::uint32_t, N> bits_of(const std::array<float, N>& values) {
  std::array<std::uint32_t, N> bits;
  for (std::size_t i = 0; i < N; ++i) bits[i] = std::bit_cast<std::uint32_t>(values[i]);
  return bits;
}

}  // namespace orvane::dump
