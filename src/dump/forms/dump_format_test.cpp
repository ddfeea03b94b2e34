/*
 * Pins down the exact spelling of values in the text form and in JSON, mostly with tables whose
 * rows hold an input and its expected texts. Floats that need an exact bit pattern, such as a NaN
 * with a given payload, are built by float_of and double_of. One test reads its output back and
 * compares bits instead, so it needs no expected texts.
 */
#include "dump_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace orvane::dump {
namespace {

float float_of(std::uint32_t bits) { return std::bit_cast<float>(bits); }
double double_of(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// The rows cover both zeros, the smallest subnormal (0x00000001), the largest finite float
// (0x7F7FFFFF), both infinities, and NaNs that differ in sign or payload.
TEST(DumpFormat, FloatsInShortestFormAndNonFiniteWithTheirBits) {
  const struct {
    std::uint32_t bits;
    const char* text;
  } cases[] = {
      {0x3F3504F3, "0.70710677"},
      {0x00000000, "0"},
      {0x80000000, "-0"},
      {0x3F800000, "1"},
      {0xB33BBD2E, "-4.371139e-08"},
      {0x00000001, "1e-45"},
      {0x7F7FFFFF, "3.4028235e+38"},
      {0x7F800000, "inf"},
      {0xFF800000, "-inf"},
      {0x7FC00000, "nan(0x7fc00000)"},
      {0xFFC00000, "nan(0xffc00000)"},
      {0x7F800001, "nan(0x7f800001)"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(float_of(c.bits)), c.text) << std::hex << c.bits;

  EXPECT_EQ(format_double(0.1), "0.1");
  EXPECT_EQ(format_double(double_of(0x8000000000000000)), "-0");
  EXPECT_EQ(format_double(double_of(0x7FF0000000000001)), "nan(0x7ff0000000000001)");
  EXPECT_EQ(format_double(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(DumpFormat, FiniteFloatsReadBackToTheSameBits) {
  // A stride through every exponent and many mantissas, both signs.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFF; bits += 0x10001) {
    const float value = float_of(static_cast<std::uint32_t>(bits));
    // Patterns with all exponent bits set are skipped, since their text is not a decimal number.
    if (!std::isfinite(value)) continue;
    const std::string text = format_float(value);
    float back = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(error, std::errc()) << text;
    // from_chars stops at the first character it cannot use and still reports success, so `end`
    // shows whether the whole text was read.
    ASSERT_EQ(end, text.data() + text.size()) << text;
    // Comparing bits is stricter than ==, which cannot tell 0 from -0.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), bits) << text;
  }
}

// Zero shows that leading zeros are kept, and all bits set shows an upper-case letter in every
// position.
TEST(DumpFormat, HashesAreSixteenUpperCaseHexDigits) {
  EXPECT_EQ(format_hash(skald::kVornFirstHash), "0x534F54414B4C4546");
  EXPECT_EQ(format_hash(0), "0x0000000000000000");
  EXPECT_EQ(format_hash(~std::uint64_t{0}), "0xFFFFFFFFFFFFFFFF");
}

TEST(DumpFormat, TextIsEscapedSoThatItCannotDriveATerminal) {
  // Each input goes through all three modes, which differ in quotes, backslashes, invalid bytes
  // and characters beyond U+FFFF. Some literals are split, as in \x9B followed by 2J, because a \x
  // escape takes in every hexadecimal digit after it and would read 9B2 as one value.
  const struct {
    std::string_view in;
    const char* quoted;
    const char* bare;
    const char* json;
  } cases[] = {
      {"ab", R"("ab")", "ab", R"("ab")"},
      {"", R"("")", "", R"("")"},
      {R"(a"b\c)", R"("a\"b\\c")", R"(a"b\c)", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")", R"(\n\r\t)", R"("\n\r\t")"},
      {"\x1B[31mred", R"("\u001b[31mred")", R"(\u001b[31mred)", R"("\u001b[31mred")"},
      {"\x07\x7F", R"("\u0007\u007f")", R"(\u0007\u007f)", R"("\u0007\u007f")"},
      {"\xC2\x9B"
       "2J",
       R"("\u009b2J")", R"(\u009b2J)", R"("\u009b2J")"},  // C1 CSI
      // Bidirectional controls and separators would reorder or break the line.
      {"a\u202Egpj.exe\u2066\u2069\u061C\u200E\u200F\u2028\u2029",
       R"("a\u202egpj.exe\u2066\u2069\u061c\u200e\u200f\u2028\u2029")",
       R"(a\u202egpj.exe\u2066\u2069\u061c\u200e\u200f\u2028\u2029)",
       R"("a\u202egpj.exe\u2066\u2069\u061c\u200e\u200f\u2028\u2029")"},
      // Invisible characters would make two names look alike; beyond U+FFFF
      // JSON escapes a surrogate pair, the text form one \U escape.
      {"\u00AD\u200B\u2060\uFEFF\uFFF9\uFFFB\u3164\U000E0041\U000E007F",
       R"("\u00ad\u200b\u2060\ufeff\ufff9\ufffb\u3164\U000e0041\U000e007f")",
       R"(\u00ad\u200b\u2060\ufeff\ufff9\ufffb\u3164\U000e0041\U000e007f)",
       R"("\u00ad\u200b\u2060\ufeff\ufff9\ufffb\u3164\udb40\udc41\udb40\udc7f")"},
      // What real names are written with stays: joiners, variation selectors.
      {"\u0645\u06CC\u200C\u0634\u0648\u062F \U0001F469\u200D\U0001F4BB \u2764\uFE0F \u845B\U000E0100",
       "\"\u0645\u06CC\u200C\u0634\u0648\u062F \U0001F469\u200D\U0001F4BB \u2764\uFE0F \u845B\U000E0100\"",
       "\u0645\u06CC\u200C\u0634\u0648\u062F \U0001F469\u200D\U0001F4BB \u2764\uFE0F \u845B\U000E0100",
       "\"\u0645\u06CC\u200C\u0634\u0648\u062F \U0001F469\u200D\U0001F4BB \u2764\uFE0F \u845B\U000E0100\""},
      {"gr\xC3\xB6\xC3\x9F"
       "e \xF0\x9F\x98\x80",
       "\"gr\xC3\xB6\xC3\x9F"
       "e \xF0\x9F\x98\x80\"",
       "gr\xC3\xB6\xC3\x9F"
       "e \xF0\x9F\x98\x80",
       "\"gr\xC3\xB6\xC3\x9F"
       "e \xF0\x9F\x98\x80\""},
      {"a\xFF"
       "b\xE2\x82",
       R"("a\xffb\xe2\x82")", R"(a\xffb\xe2\x82)", R"("a\ufffdb\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_text(c.in), c.quoted);
    EXPECT_EQ(escape_text(c.in), c.bare);
    EXPECT_EQ(json_string(c.in), c.json);
  }
}

TEST(DumpFormat, ValuesByKind) {
  using skald::VornValue;
  // The exact type passed to VornValue picks the alternative and with it the spelling: 1.5f tests
  // the float branch, and 0.1 without a suffix the double branch. A NaN stands bare in the text
  // column but is a quoted string in the JSON one.
  const struct {
    VornValue value;
    const char* text;
    const char* json;
  } cases[] = {
      {VornValue(std::uint8_t{255}), "255", "255"},
      {VornValue(std::uint16_t{65535}), "65535", "65535"},
      {VornValue(std::uint32_t{4294967295}), "4294967295", "4294967295"},
      {VornValue(std::uint64_t{skald::kVornFirstHash + 2}), "0x534F54414B4C4548", R"("0x534F54414B4C4548")"},
      {VornValue(1.5f), "1.5", "1.5"},
      {VornValue(float_of(0x7FC00001)), "nan(0x7fc00001)", "\"nan(0x7fc00001)\""},
      {VornValue(-std::numeric_limits<float>::infinity()), "-inf", R"("-inf")"},
      {VornValue(0.1), "0.1", "0.1"},
      {VornValue(std::string("a\"b")), R"("a\"b")", R"("a\"b")"},
      {VornValue(skald::VornVec2{-0.0f, 2}), "(-0, 2)", "[-0.0,2]"},
      {VornValue(skald::VornVec3{1, 2, 3}), "(1, 2, 3)", "[1,2,3]"},
      {VornValue(skald::VornVec4{0.70710677f, 0, 0, float_of(0x7F800000)}), "(0.70710677, 0, 0, inf)",
       R"([0.70710677,0,0,"inf"])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_value(c.value), c.text);
    EXPECT_EQ(json_value(c.value), c.json);
  }
}

TEST(DumpFormat, IdentifiersSpellTheirLetters) {
  EXPECT_EQ(identifier_text(skald::VornNodeId::inst), "inst");
  // The cast makes an identifier with two control characters in it, to show that they are escaped.
  EXPECT_EQ(identifier_text(std::bit_cast<skald::VornNodeId>(std::uint32_t{0x0A1B6261})), R"(ab\u001b\n)");
}

}  // namespace
}  // namespace orvane::dump
