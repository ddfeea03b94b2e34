#include "skald/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skald {
namespace {

using Args = std::vector<std::u16string>;

struct SplitCase {
  std::u16string_view line;
  Args expected;
};

// The documented cases, each after a program path, plus the program-path
// rules and the edges of quoting and white space.
TEST(SplitWindowsCommandLine, FollowsTheRuntimeRules) {
  const SplitCase cases[] = {
      {uR"(prog "a b c" d e)", {u"prog", u"a b c", u"d", u"e"}},
      {uR"(prog "ab\"c" "\\" d)", {u"prog", uR"(ab"c)", uR"(\)", u"d"}},
      {uR"(prog a\\\b d"e f"g h)", {u"prog", uR"(a\\\b)", u"de fg", u"h"}},
      {uR"(prog a\\\"b c d)", {u"prog", uR"(a\"b)", u"c", u"d"}},
      {uR"(prog a\\\\"b c" d e)", {u"prog", uR"(a\\b c)", u"d", u"e"}},
      {uR"(prog a"b"" c d)", {u"prog", uR"(ab" c d)"}},
      // The program path: quotes protect blanks, backslashes are literal.
      {uR"("C:\Program Files\orvane.exe" x)", {uR"(C:\Program Files\orvane.exe)", u"x"}},
      {uR"(C:\a\"b c)", {uR"(C:\a\b c)"}},
      {uR"("C:\dir\\" x)", {uR"(C:\dir\\)", u"x"}},
      {u"prog", {u"prog"}},
      {u"", {}},
      // White space: runs separate once, tabs count, edges make nothing.
      {u"prog \t a\t\tb   ", {u"prog", u"a", u"b"}},
      {u"prog\ta", {u"prog", u"a"}},
      // Empty quoted arguments still count.
      {uR"(prog "" x "")", {u"prog", u"", u"x", u""}},
      // A line ending in quoted mode ends its last argument there.
      {uR"(prog "unterminated arg)", {u"prog", u"unterminated arg"}},
      // Backslashes not before a quote stay, also at the very end.
      {uR"(prog a\ b\\)", {u"prog", uR"(a\)", uR"(b\\)"}},
      // 2n+1 backslashes inside quotes give a literal quote.
      {uR"(prog "a\"b" c)", {u"prog", uR"(a"b)", u"c"}},
      // A quote after an unquoted "" pair: "" outside quotes is an empty part.
      {uR"(prog a""b)", {u"prog", u"ab"}},
      {uR"(prog """a b""")", {u"prog", uR"("a b")"}},
      // The caret and other characters are not special; lone surrogates pass.
      {u"prog ^a \xD800z", {u"prog", u"^a", u"\xD800z"}},
      // Other white space (newline, non-breaking space) is not a separator.
      {u"prog a\nb c\u00A0d", {u"prog", u"a\nb", u"c\u00A0d"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_windows_command_line(c.line), c.expected)
        << "line: " << std::string(c.line.begin(), c.line.end());
  }
}

std::vector<NativeString> natives(std::initializer_list<std::string_view> texts) {
  std::vector<NativeString> out;
  for (auto t : texts) out.push_back(utf8_to_native(t));
  return out;
}

TEST(ArgumentParser, TakesOnlyTheFirstExactMatch) {
  ArgumentParser parser(natives({"a.mprt", "--skip-pause", "b.mprt", "--skip-pause"}));
  EXPECT_TRUE(parser.take_switch("--skip-pause"));
  EXPECT_EQ(parser.remaining(), natives({"a.mprt", "b.mprt", "--skip-pause"}));
  EXPECT_TRUE(parser.take_switch("--skip-pause"));
  EXPECT_EQ(parser.remaining(), natives({"a.mprt", "b.mprt"}));
  EXPECT_FALSE(parser.take_switch("--skip-pause"));
  EXPECT_EQ(std::move(parser).remaining(), natives({"a.mprt", "b.mprt"}));
}

TEST(ArgumentParser, NearMissesAreFreeArguments) {
  const auto near_misses = natives({"--Skip-Pause", "--SKIP-PAUSE", "-skip-pause", "--skip-pause ",
                                    "--skip-pause=1", "--skip-paus", "x--skip-pause", ""});
  ArgumentParser parser(near_misses);
  EXPECT_FALSE(parser.take_switch("--skip-pause"));
  EXPECT_EQ(parser.remaining(), near_misses);
}

TEST(ArgumentParser, EmptyArgumentList) {
  ArgumentParser parser({});
  EXPECT_FALSE(parser.take_switch("--skip-pause"));
  EXPECT_TRUE(parser.remaining().empty());
}

}  // namespace
}  // namespace skald
