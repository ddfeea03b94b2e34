/*
 * Checks how a path is cut down to its last component, how the extension of that component is
 * judged, and how a name is made fit to display. Tables pair an input with its expected result,
 * and the loops stream the input so that a failing row can be told from the others. The path style
 * is an argument, so the Windows rules are tested on every platform. std::nullopt stands for "no
 * such part", which the tests keep apart from an empty string. The last test chains the file name,
 * UTF-8 conversion and replacement steps by hand, to cover wide names where the build's native
 * strings are narrow.
 */
#include "path_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "skald/utf16.hpp"

namespace orvane {
namespace {

using namespace std::string_view_literals;

// Both views point into string literals, which outlive the test, so the struct owns nothing. An
// empty optional means that the path names no file.
struct NameCase {
  std::u16string_view path;
  std::optional<std::u16string_view> name;
};

// Failure messages go to a narrow stream, which has no output operator for UTF-16 text.
std::string narrow(std::u16string_view text) { return skald::utf16_to_utf8(text); }

TEST(PathFileName, WindowsStyle) {
  const NameCase cases[] = {
      {uR"(D:\scenes\level1.mprt)", u"level1.mprt"},
      {u"D:/scenes/level1.mprt", u"level1.mprt"},
      {uR"(a/b\c.mprt)", u"c.mprt"},
      {u"level.mprt", u"level.mprt"},
      {uR"(dir\name\)", u"name"},
      {uR"(dir\name\\/)", u"name"},
      {uR"(dir\name\.)", u"name"},
      {uR"(dir\name\.\.\)", u"name"},
      {uR"(dir\.\name)", u"name"},
      {uR"(dir\..)", std::nullopt},
      {uR"(dir\..\)", std::nullopt},
      {u"..", std::nullopt},
      {u".", std::nullopt},
      {u"", std::nullopt},
      {uR"(\)", std::nullopt},
      {u"//", std::nullopt},
      {u"D:", std::nullopt},
      {uR"(D:\)", std::nullopt},
      {uR"(D:.)", std::nullopt},
      {u"D:level.mprt", u"level.mprt"},
      {uR"(\level.mprt)", u"level.mprt"},
      {uR"(\\server\share)", std::nullopt},
      {uR"(\\server\share\)", std::nullopt},
      {uR"(\\server)", std::nullopt},
      {uR"(\\server\share\maps\a.mprt)", u"a.mprt"},
      {uR"(\\?\C:)", std::nullopt},
      {uR"(\\?\C:\)", std::nullopt},
      {uR"(\\?\C:\maps\a.mprt)", u"a.mprt"},
      {uR"(\\?\UNC\server\share)", std::nullopt},
      {uR"(\\?\UNC\server\share\a.mprt)", u"a.mprt"},
      {uR"(\\.\pipe\name.mprt)", u"name.mprt"},
      {uR"(\??\C:\a.mprt)", u"a.mprt"},
      {u"a.mprt.", u"a.mprt."},
      {u"...", u"..."},
      {u"dir\\\xD800x.mprt", u"\xD800x.mprt"},
  };
  for (const auto& c : cases) {
    // Compares the optionals themselves, so a result holding an empty name would not pass for
    // std::nullopt.
    EXPECT_EQ(path_file_name(c.path, PathStyle::windows), c.name) << narrow(c.path);
  }
}

TEST(PathFileName, PosixStyle) {
  // Only "/" separates here and there are no drive prefixes, so "D:" is a name, whereas the
  // Windows table expects none for it.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"/maps/level1.mprt", "level1.mprt"},
      {"level1.mprt", "level1.mprt"},
      {R"(D:\scenes\level1.mprt)", R"(D:\scenes\level1.mprt)"},  // "\" is an ordinary byte
      {"a\\b/", "a\\b"},
      {"dir/name/./", "name"},
      {"dir/..", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"D:", "D:"},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(path_file_name(path, PathStyle::posix), name) << path;
  }
}

TEST(HasMprtExtension, ExactLowerCaseExtensionOnly) {
  // The rows separate with "/" alone, which both styles accept, so one table serves for both. The
  // extension is judged on the file name: "dir/x.mprt/" has one, while "a.mprt/.." has no file
  // name at all. ".mprt" is a name without an extension, but in "..mprt" the last dot is not the
  // first character, so the extension counts.
  const std::pair<std::string_view, bool> cases[] = {
      {"level.mprt", true},  {"a.b.mprt", true}, {"..mprt", true}, {"dir/x.mprt/", true},
      {"Level.MPRT", false}, {"a.Mprt", false},  {".mprt", false}, {"a.mprt.", false},
      {"mprt", false},       {"a.mprtx", false}, {"a.mpr", false}, {"a.mprt/..", false},
      {"a.mprt/.", true},    {"", false},        {"/", false},     {"x.mprt.bak", false},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(has_mprt_extension(path, PathStyle::posix), expected) << path;
    // Kept in a variable because the view passed below must not outlive its text.
    const std::u16string wide = skald::utf8_to_utf16(path);
    EXPECT_EQ(has_mprt_extension(std::u16string_view(wide), PathStyle::windows), expected) << path;
  }
  // Styles differ in what separates: "\" only on Windows.
  EXPECT_TRUE(has_mprt_extension(uR"(D:\maps\level.mprt)"sv, PathStyle::windows));
  // A dot in a directory name must not count: the file name is "level".
  EXPECT_FALSE(has_mprt_extension(uR"(D:\maps.mprt\level)"sv, PathStyle::windows));
  // Here the whole string is one file name, and it still ends in the extension.
  EXPECT_TRUE(has_mprt_extension(R"(maps\level.mprt)"sv, PathStyle::posix));
  EXPECT_TRUE(has_mprt_extension(LR"(C:\a.mprt)"sv, PathStyle::windows));
  EXPECT_FALSE(has_mprt_extension(uR"(D:\)"sv, PathStyle::windows));
}

TEST(FileNameExtension, DotRules) {
  EXPECT_EQ(file_name_extension("a.b.mprt"sv), "mprt");
  // A final dot gives an empty extension, while a name with no dot, or only a leading one, gives
  // std::nullopt.
  EXPECT_EQ(file_name_extension("a."sv), "");
  EXPECT_EQ(file_name_extension(".mprt"sv), std::nullopt);
  EXPECT_EQ(file_name_extension("noext"sv), std::nullopt);
  EXPECT_EQ(file_name_extension("..mprt"sv), "mprt");
}

TEST(PrintableText, ControlCharactersBecomeReplacementCharacters) {
  // One replacement stands for one character, not one byte: the three C1 controls take six bytes
  // in UTF-8 and become three U+FFFD. The sv suffix matters for the row with an embedded NUL,
  // since a view built from a plain pointer would end before it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"level.mprt", "level.mprt"},
      {"\x1b[31mred.mprt", "\uFFFD[31mred.mprt"},
      {"a\tb\nc\rd"sv, "a\uFFFDb\uFFFDc\uFFFDd"},
      {"nul\0x"sv, "nul\uFFFDx"},
      {"\x1f \x7f", "\uFFFD \uFFFD"},
      {"ab\x7f.mprt", "ab\uFFFD.mprt"},              // DEL among printable ASCII
      {" ~", " ~"},                                  // the ends of printable ASCII
      {"\u0080\u009b\u009f", "\uFFFD\uFFFD\uFFFD"},  // C1 controls, CSI among them
      // Bidirectional controls and separators: "evil" U+202E "gpj.mprt"
      // would read as "eviltprm.jpg".
      // NOLINTNEXTLINE(misc-misleading-bidirectional): the hostile name under test
      {"evil\u202Egpj.mprt", "evil\uFFFDgpj.mprt"},
      {"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u2028\u2029",
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\u2010\u202F\u205F", "\u2010\u202F\u205F"},
      // Invisible characters would make two names look alike: soft hyphen,
      // zero-width space, word joiner, byte order mark, annotations, Hangul
      // filler, tags.
      {"a\u00AD\u200B\u2060\uFEFF\uFFF9\uFFFA\uFFFB\u3164\U000E0041\U000E007F.mprt",
       "a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD.mprt"},
      // What real names are written with stays: joiners, variation selectors.
      {"\u0645\u06CC\u200C\u0634\u0648\u062F \U0001F469\u200D\U0001F4BB \u2764\uFE0F \u845B\U000E0100",
       "\u0645\u06CC\u200C\u0634\u0648\u062F \U0001F469\u200D\U0001F4BB \u2764\uFE0F \u845B\U000E0100"},
      {"\u00a0\u00e9\u2022\U0001F600~", "\u00a0\u00e9\u2022\U0001F600~"},
      {"\uFFFD", "\uFFFD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(printable_text(in), out) << in;
}

TEST(DisplayName, ShowsOnlyTheFileNameSafely) {
  // Holds on every platform, as "/" separates in both styles.
  EXPECT_EQ(display_name(skald::NativeString(skald::utf8_to_native("/maps/level1.mprt")), native_path_style),
            "level1.mprt");
#ifndef _WIN32
  // Each maximal invalid UTF-8 sequence is one U+FFFD; controls too.
  EXPECT_EQ(display_name("/m/a\xff\xe2\x82.mprt", PathStyle::posix), "a\uFFFD\uFFFD.mprt");
  EXPECT_EQ(display_name("/m/\x1b]0;pwned\x07.mprt", PathStyle::posix), "\uFFFD]0;pwned\uFFFD.mprt");
  // The literal is split because a hex escape takes every hex digit that follows, so the "2" would
  // become part of \x9b. The two bytes C2 9B are valid UTF-8 for U+009B, hence a single
  // replacement.
  EXPECT_EQ(display_name("/m/\xc2\x9b"
                         "2J.mprt",
                         PathStyle::posix),
            "\uFFFD2J.mprt");
  // A path without a file name shows as empty text, not as the path.
  EXPECT_EQ(display_name("/", PathStyle::posix), "");
#endif
}

TEST(DisplayName, WindowsStyleLoneSurrogates) {
  // What the Windows build shows: unpaired surrogates become U+FFFD, a pair is
  // one character.
  const std::u16string name =
      u"D:\\m\\\xD800"
      u"a\xDC00\xD83D\xDE00\x1b.mprt";
  // The name literal is split before "a" because "a" is a hex digit and would extend the \xD800
  // escape.
  const auto file = path_file_name(std::u16string_view(name), PathStyle::windows);
  ASSERT_TRUE(file.has_value());
  // DC00 stands before D83D, so the two cannot pair, while D83D DE00 combine to U+1F600. The
  // escape character is valid text and is replaced as a control.
  EXPECT_EQ(printable_text(skald::utf16_to_utf8(file.value_or(u""))), "\uFFFDa\uFFFD\U0001F600\uFFFD.mprt");
}

}  // namespace
}  // namespace orvane
