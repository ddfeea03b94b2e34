/*
 * Lower-cases UTF-8 text in one forward pass. ASCII bytes are mapped in place, other code points
 * are looked up by binary search in sorted tables, and bytes that do not decode are copied
 * unchanged. Capital sigma is the exception: its small form depends on its neighbours, so the code
 * scans the input text both ways from it before choosing.
 */
#include "skald/unicode_lower.hpp"

#include <algorithm>
#include <span>

#include "skald/utf8.hpp"
#include "unicode_lower_table.hpp"

namespace skald {
namespace {

using unicode_tables::CodeRange;

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

// upper_bound gives the first range that starts after `cp`, so only the one before it can hold
// `cp`. This needs ranges that are sorted and do not overlap.
bool in_ranges(std::span<const CodeRange> ranges, char32_t cp) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

void append_lower(std::string& out, char32_t cp) {
  auto multi = unicode_tables::lower_multi();
  auto m = std::lower_bound(multi.begin(), multi.end(), cp,
                            [](const unicode_tables::LowerMulti& e, char32_t c) { return e.code_point < c; });
  if (m != multi.end() && m->code_point == cp) {
    for (std::size_t i = 0; i < m->size; ++i) append_utf8(out, m->mapped[i]);
    return;
  }
  auto runs = unicode_tables::lower_runs();
  auto r = std::upper_bound(runs.begin(), runs.end(), cp,
                            [](char32_t c, const unicode_tables::LowerRun& e) { return c < e.first; });
  if (r != runs.begin()) {
    --r;
    // A code point between two steps of a run keeps its value: with first 0x0100 and stride 2,
    // 0x0101 lies at distance 1 and is not mapped.
    if (cp <= r->last && (cp - r->first) % r->stride == 0) cp = static_cast<char32_t>(cp + r->delta);
  }
  append_utf8(out, cp);
}

// The code point that ends just before byte `end` of `text`, or nullopt for
// an invalid sequence. Requires: end > 0.
struct Previous {
  Utf8Decoded decoded;
  std::size_t start;
};
Previous decode_before(std::string_view text, std::size_t end) {
  // A valid sequence is at most 4 bytes long: try the starts from the nearest
  // one that decodes to exactly the bytes up to `end`.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    std::size_t start = end - len;
    auto lead = static_cast<unsigned char>(text[start]);
    // Continuation bytes cannot start a sequence, so the search steps over them, and the first
    // other byte settles the result. For "A\x80" the 'A' decodes to one byte where two are needed,
    // so the end counts as invalid.
    if ((lead & 0xC0) == 0x80) continue;
    Utf8Decoded d = decode_utf8(text.substr(start, len));
    if (d.valid && d.length == len) return {d, start};
    break;
  }
  return {{U'\uFFFD', 1, false}, end - 1};
}

// Whether a cased character comes before `pos` with only case-ignorable ones
// between.
bool preceded_by_cased(std::string_view text, std::size_t pos) {
  while (pos > 0) {
    Previous p = decode_before(text, pos);
    if (!p.decoded.valid) return false;
    // Case-ignorable is tested first because a character can be both: U+02B0 is skipped here,
    // although it is cased.
    if (!is_case_ignorable(p.decoded.code_point)) return is_cased(p.decoded.code_point);
    pos = p.start;
  }
  return false;
}

bool followed_by_cased(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    Utf8Decoded d = decode_utf8(text.substr(pos));
    if (!d.valid) return false;
    if (!is_case_ignorable(d.code_point)) return is_cased(d.code_point);
    pos += d.length;
  }
  return false;
}

}  // namespace

bool is_cased(char32_t cp) { return in_ranges(unicode_tables::cased_ranges(), cp); }

bool is_case_ignorable(char32_t cp) { return in_ranges(unicode_tables::case_ignorable_ranges(), cp); }

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
      ++pos;
      continue;
    }
    Utf8Decoded d = decode_utf8(text.substr(pos));
    if (!d.valid) {
      // `pos` moves on by d.length here too, so the decoder must report at least one byte for an
      // invalid sequence, or the loop would not end.
      out.append(text.substr(pos, d.length));
    } else if (d.code_point == kCapitalSigma) {
      bool final = preceded_by_cased(text, pos) && !followed_by_cased(text, pos + d.length);
      append_utf8(out, final ? kFinalSigma : kSmallSigma);
    } else {
      append_lower(out, d.code_point);
    }
    pos += d.length;
  }
  return out;
}

}  // namespace skald
