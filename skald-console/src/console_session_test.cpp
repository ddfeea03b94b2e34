/*
 * Runs a session against the fake backend and compares its log of effects, so both the bytes and
 * their order are checked. Console tests choose the starting mode and whether the switch to escape
 * processing is accepted, which decides between escape sequences and attribute changes. Expected
 * label blocks are padded to 20 characters. The fake throws when the process would end, which lets
 * the fatal paths be caught.
 */
#include "console_session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_console_backend.hpp"

namespace skald {
namespace {

using ::testing::ElementsAre;
using testing::FakeConsoleBackend;
using ::testing::IsEmpty;
using testing::ProcessEnded;

const std::string kEsc = "\x1b";

const std::vector<StyledSegment> kHello = {
    {.text = "hi", .background = std::nullopt, .foreground = ConsoleColor::Red}};

// A console (as opposed to redirected output) with the given console mode.
FakeConsoleBackend console(std::optional<std::uint32_t> mode, bool accept_mode) {
  FakeConsoleBackend fake;
  fake.console = true;
  fake.mode = mode;
  fake.accept_mode = accept_mode;
  return fake;
}

// Blue has index 4, Gray 3, White 7 and Red 0; the label block [Info] takes 6 characters, so 14
// spaces follow. The fake reports no mode, so true colour is off.
TEST(ConsoleSession, RedirectedOutputGets256ColorEscapes) {
  FakeConsoleBackend fake;
  ConsoleSession session(fake);
  session.print_line("Info", kHello, true);
  EXPECT_FALSE(session.true_color());
  EXPECT_EQ(fake.output(), kEsc + "[0m" + kEsc + "[38;5;4m" + kEsc + "[48;5;3m[Info]" + std::string(14, ' ') +
                               kEsc + "[0m" + kEsc + "[38;5;7m: " + kEsc + "[0m" + kEsc + "[38;5;0mhi" +
                               kEsc + "[0m" + kEsc + "[38;5;7m\n");
  EXPECT_EQ(fake.log.size(), 1u) << "one write for the whole line";
}

// Mode 3 gains the escape-processing bit 4 and becomes 7. The log shows the switch before the
// first bytes, which already use Blue's true colour 39, 155, 212.
TEST(ConsoleSession, ConsoleIsSwitchedToEscapeSequencesForTrueColor) {
  FakeConsoleBackend fake = console(0x3, true);
  ConsoleSession session(fake);
  session.print_line("Info", kHello, true);
  EXPECT_TRUE(session.true_color());
  ASSERT_EQ(fake.log.size(), 2u);
  EXPECT_EQ(fake.log[0], "mode:7");
  EXPECT_TRUE(fake.log[1].starts_with("out:" + kEsc + "[0m" + kEsc + "[38;2;39;155;212m")) << fake.log[1];
}

TEST(ConsoleSession, ConsoleAlreadyInterpretingEscapesIsLeftAsItIs) {
  // A switch attempt would be refused here, so the false handle flag shows that the bit already
  // present in mode 7 was enough.
  FakeConsoleBackend fake = console(0x7, false);
  ConsoleSession session(fake);
  EXPECT_TRUE(session.true_color());
  EXPECT_FALSE(session.has_console_handle());
  EXPECT_THAT(fake.log, IsEmpty());
}

// Blue on Gray gives 61: Gray's bits 6 shifted left by four, plus Blue's 1. White then makes it 67
// and Red 60. The first change is at byte 0, so no output comes before it.
TEST(ConsoleSession, RefusingConsolePrintsThroughAttributes) {
  FakeConsoleBackend fake = console(0x3, false);
  ConsoleSession session(fake);
  session.print_line("Info", kHello, true);
  EXPECT_FALSE(session.true_color());
  // Each change: the bytes before it go out (and are flushed), then the
  // attributes follow; an absent background keeps the Gray one.
  EXPECT_THAT(fake.log, ElementsAre("attr:61", "out:[Info]" + std::string(14, ' '), "attr:67",
                                    "out:: ", "attr:60", "out:hi", "attr:67", "out:\n"));
}

// The first change falls back on the initial 07 and gives 61; the fake then reports each value
// set. The empty label still prints its brackets, so 2 characters are padded by 18. The last 67 is
// the closing change, with no bytes after it.
TEST(ConsoleSession, UnreadableModeKeepsTheConsoleHandle) {
  FakeConsoleBackend fake = console(std::nullopt, true);
  fake.attributes = std::nullopt;  // the last applied attributes stand in
  ConsoleSession session(fake);
  session.print_line("", {}, false);
  EXPECT_FALSE(session.true_color());
  EXPECT_THAT(fake.log,
              ElementsAre("attr:61", "out:[]" + std::string(18, ' '), "attr:67", "out:: ", "attr:67"));
}

TEST(ConsoleSession, FormIsChosenAfreshForEveryLine) {
  FakeConsoleBackend fake = console(0x3, false);
  ConsoleSession session(fake);
  const std::string plain_line = "[Info]" + std::string(14, ' ') + ": hi\n";
  auto print = [&] {
    fake.log.clear();
    session.print_line("Info", kHello, true);
    return fake.output();
  };

  fake.set_env("TERM", "xterm-256color");
  EXPECT_TRUE(print().starts_with(kEsc + "[0m" + kEsc + "[38;5;4m"));
  // An empty value still counts as set, and it wins over the TERM that chose escapes a line
  // earlier.
  fake.set_env("NO_COLOR", "");
  EXPECT_EQ(print(), plain_line);
  fake.environment.erase("NO_COLOR");
  fake.set_env("TERM", "dumb");
  EXPECT_EQ(print(), plain_line);
  // The joined bytes match the plain line, but the front entry shows that they went out through
  // attributes.
  fake.set_env("TERM", "cygwin");
  EXPECT_EQ(print(), plain_line);
  EXPECT_EQ(fake.log.front(), "attr:61");
  // This TERM is marked as invalid Unicode, so it cannot select escape sequences; neither can the
  // empty environment below.
  fake.set_env("TERM", "x\xEF\xBF\xBD", false);
  print();
  EXPECT_EQ(fake.log.front(), "attr:61");
  fake.environment.clear();
  print();
  EXPECT_EQ(fake.log.front(), "attr:61");
}

TEST(ConsoleSession, DumbTermWinsOverAnEscapeInterpretingConsole) {
  FakeConsoleBackend fake = console(0x7, true);
  fake.set_env("TERM", "dumb");
  ConsoleSession session(fake);
  session.print_line("Info", kHello, true);
  EXPECT_EQ(fake.output(), "[Info]" + std::string(14, ' ') + ": hi\n");
}

TEST(ConsoleSession, BytesAfterTheLastNewlineWaitForANewlineOrAFlush) {
  FakeConsoleBackend fake;
  fake.set_env("NO_COLOR", "1");
  ConsoleSession session(fake);
  session.print_line("A", {}, false);
  EXPECT_THAT(fake.log, IsEmpty());
  // The newline releases both lines in a single write, while C waits for the explicit flush; the
  // second flush finds nothing to write.
  session.print_line("B", {}, true);
  session.print_line("C", {}, false);
  const std::string a = "[A]" + std::string(17, ' ') + ": ";
  const std::string b = "[B]" + std::string(17, ' ') + ": \n";
  const std::string c = "[C]" + std::string(17, ' ') + ": ";
  EXPECT_THAT(fake.log, ElementsAre("out:" + a + b));
  session.flush_stdout();
  EXPECT_THAT(fake.log, ElementsAre("out:" + a + b, "out:" + c));
  session.flush_stdout();
  EXPECT_EQ(fake.log.size(), 2u);
}

TEST(ConsoleSession, BufferedBytesAreWrittenWhenTheSessionEnds) {
  FakeConsoleBackend fake;
  fake.set_env("NO_COLOR", "");
  {
    // The inner scope destroys the session while the fake is still alive to record its final
    // flush.
    ConsoleSession session(fake);
    session.print_line("A", {}, false);
  }
  EXPECT_EQ(fake.output(), "[A]" + std::string(17, ' ') + ": ");
}

TEST(ConsoleSession, WithoutStandardOutputLinesAreDiscarded) {
  FakeConsoleBackend fake;
  fake.present = false;
  fake.failing_write = 0;  // would be fatal if anything were written
  ConsoleSession session(fake);
  session.print_line("Info", kHello, true);
  session.print_line("Info", kHello, false);
  session.flush_stdout();
  EXPECT_THAT(fake.log, IsEmpty());
}

TEST(ConsoleSession, WriteFailureIsAFatalStop) {
  FakeConsoleBackend fake;
  fake.failing_write = 0;
  fake.write_error = IoError::system(32, {});  // EPIPE
  ConsoleSession session(fake);
  EXPECT_THROW(session.print_line("Info", kHello, true), ProcessEnded);
  ASSERT_EQ(fake.log.size(), 2u);
  EXPECT_EQ(fake.log[0], "err:failed printing to stdout: " + IoError::system(32, {}).message() + "\n");
  EXPECT_EQ(fake.log[1], "end");
}

// Write 0 is the padded label and succeeds. Attribute 67 is applied before write 1 fails, and
// Red's 60 never follows.
TEST(ConsoleSession, WriteFailureInTheMiddleOfAnAttributeLineStopsAtOnce) {
  FakeConsoleBackend fake = console(0x3, false);
  fake.failing_write = 1;  // the ": "
  ConsoleSession session(fake);
  EXPECT_THROW(session.print_line("Info", kHello, true), ProcessEnded);
  EXPECT_EQ(fake.log.back(), "end");
  EXPECT_EQ(fake.log[fake.log.size() - 3], "attr:67");
  EXPECT_TRUE(fake.log[fake.log.size() - 2].starts_with("err:failed printing to stdout: "));
}

// The first palette entry is Red, 243, 68, 54, packed with red lowest as 3644F3; the title's last
// unit is its NUL.
TEST(ConsoleSession, InitializeSetsTitleThenWriterThenPalette) {
  FakeConsoleBackend fake = console(0x3, true);
  ConsoleSession session(fake);
  session.initialize("Orvane");
  EXPECT_THAT(fake.log, ElementsAre("title:4F 72 76 61 6E 65 0 ", "mode:7",
                                    "palette:3644F3 D49B27 85D500 98FF F6F4 D000FF 232323 FFFFFF "));
}

// Entries 3 and 4 trade places against the true-colour palette, as Yellow's attribute bits are 3
// and Orange's 4. Redirected output also lacks escape processing, so both rounds agree.
TEST(ConsoleSession, InitializeWithoutEscapesFillsThePaletteForAttributes) {
  for (bool is_console : {true, false}) {
    FakeConsoleBackend fake = console(0x3, false);
    fake.console = is_console;
    ConsoleSession session(fake);
    session.initialize("Orvane");
    EXPECT_EQ(fake.log.back(), "palette:3644F3 D49B27 85D500 F6F4 98FF D000FF 232323 FFFFFF ") << is_console;
  }
}

TEST(ConsoleSession, TitleIsUtf16EndedByOneNul) {
  struct Case {
    std::string title;
    std::string units;
  };
  // The explicit length 3 keeps the trailing NUL in the string. The emoji lies above U+FFFF and
  // becomes two units; the stray byte FF becomes FFFD.
  const std::vector<Case> cases = {
      {std::string("ab\0", 3), "61 62 0 "},
      {"", "0 "},
      {"\xF0\x9F\x98\x80!", "D83D DE00 21 0 "},
      {"\xC3\xA9\xFF", "E9 FFFD 0 "},
  };
  for (const Case& c : cases) {
    FakeConsoleBackend fake;
    ConsoleSession session(fake);
    session.initialize(c.title);
    EXPECT_EQ(fake.log.front(), "title:" + c.units);
  }
}

TEST(ConsoleSession, TitleWithInnerNulStopsBeforeTouchingAnything) {
  FakeConsoleBackend fake = console(0x3, true);
  ConsoleSession session(fake);
  EXPECT_THROW(session.initialize(std::string("a\0b", 3)), ProcessEnded);
  EXPECT_THAT(fake.log, ElementsAre("err:invalid title\n", "end"));
}

ConsoleInput key(bool down, std::uint16_t vk, char16_t ch = 0) {
  return {.kind = ConsoleInput::Kind::key, .key_down = down, .virtual_key = vk, .character = ch};
}

TEST(ConsoleSession, PausePromptsFlushesDiscardsQueuedKeysAndWaits) {
  FakeConsoleBackend fake;
  fake.set_env("TERM", "dumb");
  // Shift held, Ctrl tapped, a letter released whose press came before the
  // prompt, Alt tapped, a focus event, then an arrow.
  fake.inputs = {key(true, 16),
                 key(true, 17),
                 key(false, 17),
                 key(false, 88, u'x'),
                 key(true, 18),
                 key(false, 18),
                 {.kind = ConsoleInput::Kind::other},
                 key(true, 37),
                 key(true, 65, u'a')};
  ConsoleSession session(fake);
  // The fake's input flush only records itself, so the queued inputs play events that arrive after
  // the prompt. Seven of them keep the wait going and the eighth, the arrow, ends it.
  session.pause();
  const std::vector<std::string> reads(8, "read_input");
  std::vector<std::string> expected = {"out:[User Input]        : Press any key to continue...",
                                       "flush_input"};
  expected.insert(expected.end(), reads.begin(), reads.end());
  EXPECT_EQ(fake.log, expected);
  EXPECT_EQ(fake.inputs.size(), 1u) << "the arrow ended the wait";
}

// An empty queue yields no input, which ends the wait at the first read instead of looping for
// ever.
TEST(ConsoleSession, PauseWithoutConsoleInputReturnsAfterThePrompt) {
  FakeConsoleBackend fake;
  fake.set_env("NO_COLOR", "");
  ConsoleSession session(fake);
  session.pause();
  EXPECT_THAT(fake.log, ElementsAre("out:[User Input]        : Press any key to continue...", "flush_input",
                                    "read_input"));
}

}  // namespace
}  // namespace skald
