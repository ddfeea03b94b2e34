// Hashes of what a file holds, from a seed drawn afresh for each run, so
// that no file can be made whose keys all fall on one chain of a table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orvane::dump {

// A seed from the system's random source.
std::uint64_t random_seed();

// A hash of `words`, or of the bytes of `text`, under `seed`.
std::uint64_t seeded_hash(std::span<const std::uint64_t> words, std::uint64_t seed);
std::uint64_t seeded_hash(std::string_view text, std::uint64_t seed);

}  // namespace orvane::dump
