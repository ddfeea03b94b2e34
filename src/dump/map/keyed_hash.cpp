/*
 * Absorbs a string eight bytes at a time into four words seeded from the key, then mixes them
 * further and folds them into one number. siphash() drives State, calling take() for each word and
 * bare rounds at the end. Hashes agree only under the same key, so a table must keep its key as
 * long as its slots.
 */
#include "keyed_hash.hpp"

#include <bit>
#include <random>

namespace orvane::dump {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13) ^ v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = std::rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = std::rotl(v1, 17) ^ v2;
    v2 = std::rotl(v2, 32);
  }

  template <int C>
  void take(std::uint64_t m) {
    v3 ^= m;
    for (int r = 0; r < C; ++r) round();
    v0 ^= m;
  }
};

// Bytes [0, n) of `p` as a little-endian number, n <= 8.
std::uint64_t load(const char* p, std::size_t n) {
  std::uint64_t m = 0;
  // Without the unsigned cast, a byte from 0x80 up could sign-extend over the bytes above it.
  for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return m;
}

}  // namespace

HashKey HashKey::random() {
  std::random_device device;
  auto word = [&] { return std::uint64_t{device()} << 32 ^ device(); };
  return {word(), word()};
}

template <int C, int D>
std::uint64_t siphash(std::string_view bytes, const HashKey& key) {
  State s{key.k0 ^ 0x736F6D6570736575, key.k1 ^ 0x646F72616E646F6D, key.k0 ^ 0x6C7967656E657261,
          key.k1 ^ 0x7465646279746573};
  const std::size_t whole = bytes.size() & ~std::size_t{7};
  for (std::size_t at = 0; at < whole; at += 8) s.take<C>(load(bytes.data() + at, 8));
  // Taken even when no bytes are left over. At most 7 remain, so the top byte is free for the
  // length modulo 256.
  s.take<C>(load(bytes.data() + whole, bytes.size() - whole) | std::uint64_t{bytes.size() & 0xFF} << 56);
  s.v2 ^= 0xFF;
  for (int r = 0; r < D; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

template std::uint64_t siphash<1, 3>(std::string_view, const HashKey&);
template std::uint64_t siphash<2, 4>(std::string_view, const HashKey&);

}  // namespace orvane::dump
