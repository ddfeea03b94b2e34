#include "skald/utf16.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>

namespace skald {
namespace {

using namespace std::string_view_literals;

// Bytes and units as hexadecimal, for failure messages.
template <class Char>
std::string hex(std::basic_string_view<Char> text) {
  std::string out;
  for (Char c : text) {
    char piece[8];
    std::snprintf(piece, sizeof piece, "%X ",
                  static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(c)));
    out += piece;
  }
  return out;
}

TEST(Utf16, ValidTextConvertsBothWaysAlike) {
  const struct {
    std::string_view utf8;
    std::u16string_view utf16;
  } cases[] = {
      {"", u""},
      {"level 1.mprt", u"level 1.mprt"},  // ASCII
      {"\0x"sv, u"\0x"sv},                // NUL is a character
      {"gr\xC3\xB6\xC3\x9F"
       "e \xE2\x80\xA2",
       u"gr\u00F6\u00DFe \u2022"},  // two- and three-byte forms
      {"\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
       u"\uD7FF\uE000\uFFFF"},                                        // beside the surrogates, the BMP's end
      {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", u"\U0001F600\U0010FFFF"},  // astral: surrogate pairs
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << hex(c.utf8);
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << hex(c.utf16);
    EXPECT_EQ(utf16_to_wtf8(c.utf16), c.utf8) << hex(c.utf16);
    EXPECT_EQ(wtf8_to_utf16(c.utf8), c.utf16) << hex(c.utf8);
    EXPECT_FALSE(has_unpaired_surrogate(c.utf16)) << hex(c.utf16);
  }
}

TEST(Utf16, UnpairedSurrogatesAreReplacedForShowingAndKeptExactly) {
  const struct {
    std::u16string_view utf16;
    std::string_view shown;  // lossy UTF-8
    std::string_view wtf8;   // exact
  } cases[] = {
      {u"a\xD800"
       u"b",
       "a\uFFFDb",
       "a\xED\xA0\x80"
       "b"},                                                          // high alone
      {u"\xDC00", "\uFFFD", "\xED\xB0\x80"},                          // low alone
      {u"x\xDBFF", "x\uFFFD", "x\xED\xAF\xBF"},                       // high at the end
      {u"\xDFFF\xD800", "\uFFFD\uFFFD", "\xED\xBF\xBF\xED\xA0\x80"},  // low before high: no pair
      {u"\xD800\xD83D\xDE00", "\uFFFD\U0001F600", "\xED\xA0\x80\xF0\x9F\x98\x80"},  // a high, then a pair
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(has_unpaired_surrogate(c.utf16)) << hex(c.utf16);
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.shown) << hex(c.utf16);
    EXPECT_EQ(utf16_to_wtf8(c.utf16), c.wtf8) << hex(c.utf16);
    EXPECT_EQ(wtf8_to_utf16(c.wtf8), c.utf16) << hex(c.wtf8);
  }
  // Encoded one by one, a high and a low surrogate in a row pair up.
  EXPECT_EQ(wtf8_to_utf16("\xED\xA0\xBD\xED\xB8\x80"), u"\U0001F600");
}

TEST(Utf16, InvalidUtf8BecomesOneReplacementPerMaximalPiece) {
  const struct {
    std::string_view utf8;
    std::u16string_view utf16;
  } cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},            // a byte that never starts a sequence
      {"\xE2\x82", u"\uFFFD"},  // truncated: one replacement
      {"\xE2\x82"
       "x\x80",
       u"\uFFFDx\uFFFD"},                                 // truncated, then a stray continuation
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate is not UTF-8
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << hex(c.utf8);
  // Exactly: only a surrogate's own sequence is admitted.
  for (std::string_view bad : {"a\xFF"sv, "\xE2\x82"sv, "\xC0\xAF"sv, "\xED\xA0"sv, "\xF4\x90\x80\x80"sv}) {
    EXPECT_EQ(wtf8_to_utf16(bad), std::nullopt) << hex(bad);
  }
}

TEST(Utf16, DecodeAndEncodeOneCodePoint) {
  EXPECT_EQ(encode_utf16(U'A').view(), u"A");
  EXPECT_EQ(encode_utf16(0xFFFD).view(), u"\uFFFD");
  EXPECT_EQ(encode_utf16(0x10000).view(), u"\xD800\xDC00");
  EXPECT_EQ(encode_utf16(0x10FFFF).view(), u"\xDBFF\xDFFF");
  const Utf16Decoded pair = decode_utf16(u"\xD83D\xDE00z");
  EXPECT_EQ(pair.code_point, U'\U0001F600');
  EXPECT_EQ(pair.length, 2u);
  EXPECT_TRUE(pair.valid);
  const Utf16Decoded lone = decode_utf16(u"\xD83Dz");
  EXPECT_EQ(lone.code_point, U'\uFFFD');
  EXPECT_EQ(lone.length, 1u);
  EXPECT_FALSE(lone.valid);
}

}  // namespace
}  // namespace skald
