// The Unicode tables behind lower_case(), generated into
// unicode_lower_table.cpp by tools/gen_unicode_lower.py. Every table is
// sorted by code point and its entries do not overlap.
#pragma once

#include <cstdint>
#include <span>

namespace skald::unicode_tables {

// The code points first, first + stride, ..., up to last each map to
// themselves plus delta.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t stride;
};

// A code point whose lower-case form is `size` code points long.
struct LowerMulti {
  char32_t code_point;
  std::uint8_t size;
  char32_t mapped[3];
};

struct CodeRange {
  char32_t first;
  char32_t last;
};

std::span<const LowerRun> lower_runs();
std::span<const LowerMulti> lower_multi();
std::span<const CodeRange> cased_ranges();
std::span<const CodeRange> case_ignorable_ranges();

}  // namespace skald::unicode_tables
