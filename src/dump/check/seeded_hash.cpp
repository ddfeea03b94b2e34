#include "seeded_hash.hpp"

#include <bit>
#include <cstring>
#include <random>

namespace orvane::dump {
namespace {

// Each word multiplied in and rotated; the seed enters every step, and a
// final mix spreads the high bits over the low.
class Mixer {
 public:
  explicit Mixer(std::uint64_t seed) : seed_(seed), h_(seed ^ 0x6A09E667F3BCC908u) {}
  void add(std::uint64_t word) {
    h_ = (h_ ^ word) * 0x9E3779B97F4A7C15u;
    h_ = std::rotl(h_, 31) ^ (seed_ >> 7);
  }
  std::uint64_t finish() const {
    std::uint64_t h = h_ ^ (h_ >> 29);
    h *= 0xBF58476D1CE4E5B9u;
    return h ^ (h >> 32);
  }

 private:
  std::uint64_t seed_;
  std::uint64_t h_;
};

}  // namespace

std::uint64_t random_seed() {
  std::random_device device;
  return std::uint64_t{device()} << 32 | device();
}

std::uint64_t seeded_hash(std::span<const std::uint64_t> words, std::uint64_t seed) {
  Mixer mixer(seed);
  for (std::uint64_t word : words) mixer.add(word);
  return mixer.finish();
}

std::uint64_t seeded_hash(std::string_view text, std::uint64_t seed) {
  Mixer mixer(seed);
  // The length first, so that texts that differ only in trailing zeros differ.
  mixer.add(text.size());
  for (std::size_t at = 0; at < text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, std::min<std::size_t>(8, text.size() - at));
    mixer.add(word);
  }
  return mixer.finish();
}

}  // namespace orvane::dump
