// Feeds arbitrary bytes to the scene library's Vorn reader. Whatever it
// accepts must write back to exactly the same bytes, and parsing those again
// must give an equal document; whatever it refuses must be refused as
// invalid data, and alike by the check that builds no tree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.hpp"
#include "skald/vorn_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span<const std::uint8_t>(data, size));
  const auto parsed = skald::parse_vorn_bytes(bytes);
  // Checking without building a tree must judge the bytes alike.
  const auto checked = skald::check_vorn_bytes(bytes);
  if (checked.has_value() != parsed.has_value() ||
      (!checked && checked.error().detail != parsed.error().detail))
    orvane::fuzz::finding("checking the bytes and building their tree disagree");
  if (!parsed) {
    if (parsed.error().kind != skald::IoErrorKind::invalid_data) {
      orvane::fuzz::finding("refused with a kind other than invalid data: " + parsed.error().message());
    }
    return 0;
  }
  const auto written = parsed->to_bytes();
  if (!written) orvane::fuzz::finding("an accepted file cannot be written: " + written.error().message());
  if (!std::ranges::equal(bytes, *written))
    orvane::fuzz::finding("writing an accepted file gives other bytes");
  const auto reparsed = skald::parse_vorn_bytes(*written);
  if (!reparsed || !(*reparsed == *parsed))
    orvane::fuzz::finding("parsing the written bytes gives another file");
  return 0;
}
