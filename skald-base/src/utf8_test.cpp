#include "skald/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace skald {
namespace {

// The offset of the first invalid sequence, one code point at a time.
std::optional<std::size_t> first_invalid_by_decoding(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    Utf8Decoded d = decode_utf8(text.substr(pos));
    if (!d.valid) return pos;
    pos += d.length;
  }
  return std::nullopt;
}

TEST(FindInvalidUtf8, FindsTheFirstBadSequenceWhereverItSitsAmongAsciiRuns) {
  // Invalid and valid non-ASCII pieces at every offset of ASCII text of
  // lengths around the eight-byte steps.
  const std::string pieces[] = {
      "\xFF", "\xC3", "\xC3\xA9", "\xE6\x9C\xA8", "\xED\xA0\x80", "\xF0\x9F\x98\x80", "\xC0\xAF", "\x80"};
  for (std::size_t length = 0; length <= 24; ++length) {
    const std::string ascii(length, 'a');
    EXPECT_EQ(find_invalid_utf8(ascii), std::nullopt) << length;
    for (std::size_t at = 0; at <= length; ++at) {
      for (const std::string& piece : pieces) {
        std::string text = ascii;
        text.insert(at, piece);
        EXPECT_EQ(find_invalid_utf8(text), first_invalid_by_decoding(text))
            << "length " << length << " at " << at;
      }
    }
  }
  EXPECT_EQ(find_invalid_utf8("rock_granite_03\xC3\xA9t\xC3\xA9_01\xFF"), 23u);
  EXPECT_EQ(find_invalid_utf8("tree_pine_tall_12"), std::nullopt);
}

}  // namespace
}  // namespace skald
