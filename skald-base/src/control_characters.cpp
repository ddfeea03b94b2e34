/*
 * Tells control characters from others by binary search in a table of inclusive ranges, whose
 * order is checked at compile time because the search relies on it.
 */
#include "skald/control_characters.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace skald {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

constexpr CodeRange kControlRanges[] = {
#include "control_characters_table.inc"
};

constexpr bool sorted_and_apart() {
  for (std::size_t i = 0; i < std::size(kControlRanges); ++i) {
    if (kControlRanges[i].first > kControlRanges[i].last) return false;
    // Touching ranges fail too: one ending at 0x1F followed by one starting at 0x20 must be
    // merged.
    if (i > 0 && kControlRanges[i - 1].last + 1 >= kControlRanges[i].first) return false;
  }
  return true;
}
static_assert(sorted_and_apart(), "the ranges must be sorted, disjoint and not adjacent");

}  // namespace

bool is_control_character(char32_t c) {
  // Printable ASCII, most of any text, decides without the search.
  if (c < 0x7F) return c < 0x20;
  // Finds the first range starting beyond `c`; only the one before it can hold `c`, and there is
  // none at the table's beginning.
  const auto* after = std::upper_bound(std::begin(kControlRanges), std::end(kControlRanges), c,
                                       [](char32_t value, const CodeRange& r) { return value < r.first; });
  return after != std::begin(kControlRanges) && c <= std::prev(after)->last;
}

}  // namespace skald
