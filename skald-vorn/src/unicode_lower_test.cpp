#include "skald/unicode_lower.hpp"

#include <gtest/gtest.h>

#include <string>

namespace skald {
namespace {

TEST(UnicodeLower, Examples) {
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"Pos", "pos"},
      {"AZ az @[`{ 09", "az az @[`{ 09"},
      {"\u0130", "i\u0307"},                                                 // one becomes two
      {"\u00C0\u0178\u0100\u01C5\u1E9E", "\u00E0\u00FF\u0101\u01C6\u00DF"},  // Latin, titlecase, sharp s
      {"\u0410\u0416\u0531\u10A0\u13A0",
       "\u0430\u0436\u0561\u2D00\uAB70"},                // Cyrillic, Armenian, Georgian, Cherokee
      {"\U00010400\U0001E900", "\U00010428\U0001E922"},  // Deseret, Adlam
      {"\U00010400\u03A3", "\U00010428\u03C2"},          // after a four-byte letter: final
      {"\u03A3\U00010400", "\u03C3\U00010428"},          // before one: not final
      {"A\U0001D167\u03A3", "a\U0001D167\u03C2"},        // after a four-byte case-ignorable
      {"\u212A\u2126", "k\u03C9"},                       // Kelvin, Ohm
      {"\u03A3", "\u03C3"},                              // alone
      {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2"},      // first not final, last final
      {"A\u03A3", "a\u03C2"},                            // at the end
      {"A\u03A3 B", "a\u03C2 b"},                        // before a space
      {"A\u03A3B", "a\u03C3b"},                          // between letters
      {"A'\u03A3", "a'\u03C2"},                          // after a case-ignorable
      {"A\u03A3'B", "a\u03C3'b"},                        // ignorable, then cased
      {"A\u03A3\u0301", "a\u03C2\u0301"},                // mark after it
      {"1\u03A3", "1\u03C3"},                            // after an uncased character
      {"\u03A3\u03A3", "\u03C3\u03C2"},
      {"\u00ADA\u03A3\u00AD", "\u00ADa\u03C2\u00AD"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower_case(c.given), c.expected) << c.given;
}

TEST(UnicodeLower, InvalidSequencesAreKeptAndStopTheSigmaContext) {
  EXPECT_EQ(lower_case("A\xFF"
                       "B"),
            "a\xFF"
            "b");
  EXPECT_EQ(lower_case("\xC3"), "\xC3");
  EXPECT_EQ(lower_case("\xED\xA0\x80Z"), "\xED\xA0\x80z");  // encoded surrogate
  EXPECT_EQ(lower_case("A\x80\u03A3"), "a\x80\u03C3");      // not preceded by a cased letter
  EXPECT_EQ(lower_case("A\u03A3\x80"
                       "B"),
            "a\u03C2\x80"
            "b");
}

TEST(UnicodeLower, Properties) {
  EXPECT_TRUE(is_cased(U'A'));
  EXPECT_TRUE(is_cased(0x02B0));
  EXPECT_TRUE(is_case_ignorable(0x02B0));
  EXPECT_TRUE(is_case_ignorable(U'\''));
  EXPECT_TRUE(is_case_ignorable(0x0301));
  EXPECT_FALSE(is_cased(U'1'));
  EXPECT_FALSE(is_case_ignorable(U'1'));
  EXPECT_FALSE(is_cased(0x10FFFF));
}

}  // namespace
}  // namespace skald
