// lower_case() against ICU's root-locale lower-casing, which follows the same
// Unicode 15.0 rules: every code point, alone and between letters, and the
// contexts that decide between the two small sigmas.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "skald/unicode_lower.hpp"
#include "skald/utf8.hpp"

namespace skald {
namespace {

std::string icu_lower(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::vector<UChar> in(utf8.size() * 2 + 4);
  int32_t in_len = 0;
  u_strFromUTF8(in.data(), static_cast<int32_t>(in.size()), &in_len, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::vector<UChar> out(in_len * 3 + 4);
  int32_t out_len =
      u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(), in_len, "", &status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::string result(out_len * 3 + 4, '\0');
  int32_t result_len = 0;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &result_len, out.data(), out_len, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  result.resize(result_len);
  return result;
}

std::string utf8_of(char32_t cp) {
  std::string s;
  append_utf8(s, cp);
  return s;
}

template <class F>
void for_each_scalar(F f) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp)
    if (cp < 0xD800 || cp > 0xDFFF) f(cp);
}

TEST(UnicodeLowerIcu, EveryCodePointAloneAndBetweenLetters) {
  int mismatches = 0;
  for_each_scalar([&](char32_t cp) {
    std::string alone = utf8_of(cp);
    std::string framed = "A" + alone + "b";
    if (lower_case(alone) != icu_lower(alone) || lower_case(framed) != icu_lower(framed)) {
      if (++mismatches <= 20) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
    }
  });
  EXPECT_EQ(mismatches, 0);
}

TEST(UnicodeLowerIcu, CasedAndCaseIgnorableMatchIcu) {
  int mismatches = 0;
  for_each_scalar([&](char32_t cp) {
    bool cased = u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_CASED);
    bool ignorable = u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_CASE_IGNORABLE);
    if (is_cased(cp) != cased || is_case_ignorable(cp) != ignorable) {
      if (++mismatches <= 20) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
    }
  });
  EXPECT_EQ(mismatches, 0);
}

// Every string of up to five pieces drawn from capital sigma, cased letters,
// case-ignorable marks (some of them cased too), and uncased characters.
TEST(UnicodeLowerIcu, SigmaInEveryShortContext) {
  const std::vector<std::string> pieces = {
      "\u03A3",  // capital sigma
      "A",       // cased
      "\u03B1",  // cased, small alpha
      "'",       // case-ignorable, not cased
      "\u0301",  // combining acute: case-ignorable
      "\u02B0",  // modifier small h: cased and case-ignorable
      "1",       // neither
      " ",       // neither
      "\u00AD",  // soft hyphen: case-ignorable
  };
  int checked = 0;
  std::vector<std::size_t> pick;
  for (std::size_t length = 1; length <= 5; ++length) {
    pick.assign(length, 0);
    while (true) {
      std::string text;
      for (std::size_t i : pick) text += pieces[i];
      ASSERT_EQ(lower_case(text), icu_lower(text)) << text;
      ++checked;
      std::size_t pos = 0;
      while (pos < length && ++pick[pos] == pieces.size()) pick[pos++] = 0;
      if (pos == length) break;
    }
  }
  EXPECT_GT(checked, 60000);
}

}  // namespace
}  // namespace skald
