// Numbers on the command lines of the developer tools.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace orvane {

// `text` as a number of type T, or nothing when it is not one whole number
// that fits T (no sign for unsigned types, no spaces, nothing after it).
template <class T>
std::optional<T> parse_number(std::string_view text) {
  T number{};
  // `text` outlives the call; cppcheck 2.10 loses a caller's string across `continue`.
  // cppcheck-suppress invalidLifetime
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace orvane
