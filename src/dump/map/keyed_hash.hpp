// A hash of bytes under a secret key, for hash tables keyed by what a file
// holds: without the key, no file can be made whose names all fall on a
// few slots. SipHash-1-3 (Aumasson and Bernstein), 64 bits.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane::dump {

struct HashKey {
  std::uint64_t k0;
  std::uint64_t k1;

  // A key drawn from the system's source of randomness.
  static HashKey random();
};

// SipHash-c-d of `bytes` under `key`: c rounds per 8 bytes, d at the end.
template <int C, int D>
std::uint64_t siphash(std::string_view bytes, const HashKey& key);

// The hash that tables use: SipHash-1-3.
inline std::uint64_t keyed_hash(std::string_view bytes, const HashKey& key) {
  return siphash<1, 3>(bytes, key);
}

}  // namespace orvane::dump
