/*
 * Compares lines built in memory, byte for byte, with expected text written out by hand, so no
 * terminal is needed. The layout tests call build_line, directly or through a helper for the plain
 * form, and check the bytes and, where colours are kept apart from the text, the list of colour
 * changes. The last test leaves layout aside and checks how the environment and the console select
 * the form. The tests share nothing but constant strings and can run in any order.
 */
#include "line_layout.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace skald {
namespace {

// Must stay above the two White strings: they are built from it, and globals of one file are
// initialised in order of definition.
const std::string kEsc = "\x1b";
// The reset comes first because SGR colours persist. White sets no background here, so without the
// reset the background of the preceding text would carry on.
const std::string kWhiteTrue = kEsc + "[0m" + kEsc + "[38;2;255;255;255m";
const std::string kWhite256 = kEsc + "[0m" + kEsc + "[38;5;7m";

std::string plain(std::string_view label, const std::vector<StyledSegment>& segments = {},
                  bool newline = true) {
  return build_line(label, segments, newline, LineForm::plain, false).bytes;
}

TEST(LineLayout, PromptInTrueColorMatchesByteForByte) {
  const std::vector<StyledSegment> segments = {{.text = "Press any key to continue...",
                                                .background = std::nullopt,
                                                .foreground = ConsoleColor::White}};
  const LineBuffer line = build_line("User Input", segments, false, LineForm::escape_sequence, true);
  // "[User Input]" is 12 characters, so 8 spaces fill the block to 20. White is written again
  // before the segment although the separator already set it: repeated colours are not merged. The
  // closing White is there even without a newline.
  EXPECT_EQ(line.bytes, kEsc + "[0m" + kEsc + "[38;2;39;155;212m" + kEsc + "[48;2;35;35;35m" +
                            "[User Input]        " + kWhiteTrue + ": " + kWhiteTrue +
                            "Press any key to continue..." + kWhiteTrue);
  EXPECT_TRUE(line.changes.empty());
}

TEST(LineLayout, PromptIn256ColorsUsesTheProgramsOwnIndices) {
  const std::vector<StyledSegment> segments = {{.text = "Press any key to continue...",
                                                .background = std::nullopt,
                                                .foreground = ConsoleColor::White}};
  const LineBuffer line = build_line("User Input", segments, false, LineForm::escape_sequence, false);
  // The indices do not follow the usual ANSI order: Gray is 3 here, where the standard palette has
  // yellow, so a stock colour table cannot replace them.
  EXPECT_EQ(line.bytes, kEsc + "[0m" + kEsc + "[38;5;4m" + kEsc + "[48;5;3m" + "[User Input]        " +
                            kWhite256 + ": " + kWhite256 + "Press any key to continue..." + kWhite256);
}

TEST(LineLayout, EveryColorInBothDepthsWithBackgroundAfterForeground) {
  struct Case {
    ConsoleColor color;
    std::string true_color;
    std::string index;
  };
  // The true colours are held as the parameter text itself, ready to follow either "38;2;" or
  // "48;2;".
  const std::vector<Case> cases = {
      {ConsoleColor::Red, "243;68;54", "0"},    {ConsoleColor::Blue, "39;155;212", "4"},
      {ConsoleColor::Green, "0;213;133", "2"},  {ConsoleColor::Orange, "255;152;0", "1"},
      {ConsoleColor::Yellow, "244;246;0", "6"}, {ConsoleColor::Pink, "255;0;208", "5"},
      {ConsoleColor::Gray, "35;35;35", "3"},    {ConsoleColor::White, "255;255;255", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // The segment's colour as foreground on a Red background, then as
    // background under a Green foreground.
    const std::vector<StyledSegment> segments = {
        {.text = "a", .background = ConsoleColor::Red, .foreground = c.color},
        {.text = "b", .background = c.color, .foreground = ConsoleColor::Green},
    };
    const std::string with_true = build_line("", segments, true, LineForm::escape_sequence, true).bytes;
    // Searches instead of comparing the whole line, since the label block is covered elsewhere.
    // The expected piece still runs unbroken from the first segment's reset to the newline, which
    // fixes the order of everything in it.
    EXPECT_NE(with_true.find(kEsc + "[0m" + kEsc + "[38;2;" + c.true_color + "m" + kEsc +
                             "[48;2;243;68;54ma" + kEsc + "[0m" + kEsc + "[38;2;0;213;133m" + kEsc +
                             "[48;2;" + c.true_color + "mb" + kWhiteTrue + "\n"),
              std::string::npos)
        << with_true;
    const std::string with_index = build_line("", segments, true, LineForm::escape_sequence, false).bytes;
    // In the Red case the first segment has index 0 as both foreground and background, and both
    // sequences are still expected.
    EXPECT_NE(
        with_index.find(kEsc + "[0m" + kEsc + "[38;5;" + c.index + "m" + kEsc + "[48;5;0ma" + kEsc + "[0m" +
                        kEsc + "[38;5;2m" + kEsc + "[48;5;" + c.index + "mb" + kWhite256 + "\n"),
        std::string::npos)
        << with_index;
  }
}

TEST(LineLayout, LabelBlockIsPaddedToTwentyCharactersAndNeverCut) {
  struct Case {
    std::string label;
    std::string block;
  };
  // The brackets count towards the width: 18 letters fill the block exactly, while 20 letters give
  // 22 characters and no padding. Counting bytes would give the accented label 11 spaces instead
  // of 13.
  const std::vector<Case> cases = {
      {"", "[]" + std::string(18, ' ')},
      {"Info", "[Info]" + std::string(14, ' ')},
      {"User Input", "[User Input]" + std::string(8, ' ')},
      {"abcdefghijklmnopqr", "[abcdefghijklmnopqr]"},
      {"abcdefghijklmnopqrst", "[abcdefghijklmnopqrst]"},
      // Five letters, two of them two bytes long: 7 characters, 9 bytes.
      {"G\xC3\xA4r\xC3\xB6n", "[G\xC3\xA4r\xC3\xB6n]" + std::string(13, ' ')},
      // A letter above U+FFFF counts once.
      {"\xF0\x9F\x98\x80", "[\xF0\x9F\x98\x80]" + std::string(17, ' ')},
      // An invalid byte counts as the one replacement character it stands for.
      {"\xFF", "[\xFF]" + std::string(17, ' ')},
  };
  for (const Case& c : cases) {
    // The space after the colon stays even when no segment follows.
    EXPECT_EQ(plain(c.label), c.block + ": \n") << c.label;
  }
}

TEST(LineLayout, PlainLinesKeepSegmentsExactlyAndHonourNewline) {
  const std::vector<StyledSegment> segments = {
      {.text = "\xE2\x80\xA2 Converting ", .background = std::nullopt, .foreground = ConsoleColor::White},
      {.text = "\"a%s{}.mprt\"", .background = ConsoleColor::Pink, .foreground = ConsoleColor::Green},
  };
  // "[Converter]" is 11 characters, hence 9 spaces. The "%s" and "{}" must come through untouched,
  // as segment text is never treated as a format string.
  EXPECT_EQ(plain("Converter", segments), "[Converter]         : \xE2\x80\xA2 Converting \"a%s{}.mprt\"\n");
  EXPECT_EQ(plain("Converter", segments, false),
            "[Converter]         : \xE2\x80\xA2 Converting \"a%s{}.mprt\"");
}

TEST(LineLayout, NoSegmentsStillCloseInWhite) {
  // The two Whites in a row have different roles: the first belongs to the separator, the second
  // closes the line, ahead of the newline.
  EXPECT_EQ(build_line("Info", {}, true, LineForm::escape_sequence, true).bytes,
            kEsc + "[0m" + kEsc + "[38;2;39;155;212m" + kEsc + "[48;2;35;35;35m[Info]" +
                std::string(14, ' ') + kWhiteTrue + ": " + kWhiteTrue + "\n");
}

TEST(LineLayout, ConsoleAttributeFormRecordsChangesAtBytePositions) {
  const std::vector<StyledSegment> segments = {
      {.text = "ab", .background = std::nullopt, .foreground = ConsoleColor::Red},
      {.text = "", .background = std::nullopt, .foreground = ConsoleColor::Red},
      {.text = "\xC3\xA4", .background = ConsoleColor::Yellow, .foreground = ConsoleColor::Orange},
  };
  const LineBuffer line = build_line("E", segments, true, LineForm::console_attribute, false);
  EXPECT_EQ(line.bytes, "[E]" + std::string(17, ' ') + ": ab\xC3\xA4\n");
  // Block at 0 to 19, separator at 20 and 21, "ab" at 22 and 23. The empty segment still records
  // its change at 24, where the next segment starts too, so list order decides which colour holds.
  // The last letter takes two bytes, which puts the closing White at 26, on the newline.
  const std::vector<ColorChange> expected = {
      {0, {ConsoleColor::Blue, ConsoleColor::Gray}},
      {20, {ConsoleColor::White, std::nullopt}},
      {22, {ConsoleColor::Red, std::nullopt}},
      {24, {ConsoleColor::Red, std::nullopt}},
      {24, {ConsoleColor::Orange, ConsoleColor::Yellow}},
      {26, {ConsoleColor::White, std::nullopt}},
  };
  EXPECT_EQ(line.changes, expected);
}

TEST(LineLayout, FormFollowsTermNoColorAndTheConsole) {
  constexpr bool kRefusing = true;  // a console that refused escape sequences
  struct Case {
    const char* name;
    std::optional<std::string_view> term;  // nullopt: unset
    bool term_valid;
    bool no_color;
    bool console_handle;
    LineForm form;
  };
  // The rows fix a precedence: NO_COLOR or an exact "dumb" gives plain on any console; otherwise,
  // without a console handle, the form is escape sequences. With a handle, attributes are used
  // only when TERM is unset, not valid Unicode or "cygwin".
  const std::vector<Case> cases = {
      {"nothing set, no console handle", std::nullopt, true, false, false, LineForm::escape_sequence},
      {"TERM=dumb", "dumb", true, false, false, LineForm::plain},
      {"TERM=dumb on a refusing console", "dumb", true, false, kRefusing, LineForm::plain},
      {"TERM=Dumb is not dumb", "Dumb", true, false, false, LineForm::escape_sequence},
      {"NO_COLOR empty", std::nullopt, true, true, false, LineForm::plain},
      {"NO_COLOR on a refusing console", "xterm", true, true, kRefusing, LineForm::plain},
      {"TERM=xterm on a refusing console", "xterm", true, false, kRefusing, LineForm::escape_sequence},
      {"TERM empty on a refusing console", "", true, false, kRefusing, LineForm::escape_sequence},
      {"TERM=cygwin on a refusing console", "cygwin", true, false, kRefusing, LineForm::console_attribute},
      {"TERM unset on a refusing console", std::nullopt, true, false, kRefusing, LineForm::console_attribute},
      {"TERM not Unicode on a refusing console", "x\xEF\xBF\xBD", false, false, kRefusing,
       LineForm::console_attribute},
      {"TERM=cygwin without console handle", "cygwin", true, false, false, LineForm::escape_sequence},
  };
  for (const Case& c : cases) {
    // An unset TERM and an empty one both arrive as an empty `term`, so only `term_set` tells them
    // apart. On a refusing console that changes the result: unset gives attributes, empty gives
    // escape sequences.
    const FormInputs inputs = {.term_set = c.term.has_value(),
                               .term_valid_unicode = c.term_valid,
                               .term = c.term.value_or(""),
                               .no_color_set = c.no_color,
                               .has_console_handle = c.console_handle};
    EXPECT_EQ(choose_line_form(inputs), c.form) << c.name;
  }
}

}  // namespace
}  // namespace skald
