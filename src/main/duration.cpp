/*
 * Splits a nanosecond count into a whole part and a remainder by integer arithmetic alone, so no
 * digit is lost to rounding.
 */
#include "duration.hpp"

#include <cstdint>

namespace orvane {
namespace {

// "." and the `width` digits of `fraction`, trailing zeros cut; nothing when
// the fraction is zero.
std::string fraction_text(std::uint64_t fraction, int width) {
  if (fraction == 0) return {};
  std::string digits(static_cast<std::size_t>(width), '0');
  // Filling from the right keeps leading zeros: 5 with width 9 becomes "000000005", and 340000000
  // ends up as ".34".
  for (int i = width - 1; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  digits.erase(digits.find_last_not_of('0') + 1);
  return "." + digits;
}

}  // namespace

std::string format_duration(std::chrono::nanoseconds elapsed) {
  const std::int64_t count = elapsed.count();
  // Clamped before the cast, which would turn -5 into a huge unsigned value.
  const std::uint64_t total = count < 0 ? 0 : static_cast<std::uint64_t>(count);
  const std::uint64_t seconds = total / 1'000'000'000;
  const std::uint64_t nanos = total % 1'000'000'000;
  if (seconds > 0) return std::to_string(seconds) + fraction_text(nanos, 9) + "s";
  if (nanos >= 1'000'000)
    return std::to_string(nanos / 1'000'000) + fraction_text(nanos % 1'000'000, 6) + "ms";
  if (nanos >= 1'000) return std::to_string(nanos / 1'000) + fraction_text(nanos % 1'000, 3) + "\u00B5s";
  return std::to_string(nanos) + "ns";
}

}  // namespace orvane
