#include "driver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_console.hpp"

namespace orvane {
namespace {

using testing_support::FakeConsole;

skald::NativeString native(const std::string& text) { return skald::utf8_to_native(text); }

// Runs the program over `arguments`; the conversion stand-in records what it
// is given and always succeeds.
std::vector<std::string> run(const std::vector<std::string>& arguments, std::vector<std::string>& converted) {
  std::vector<skald::NativeString> native_arguments;
  for (const std::string& argument : arguments) native_arguments.push_back(native(argument));
  FakeConsole console;
  // Leaving the folder syncs untouched and returning success keeps failure and sync lines out of
  // the log, so the tables below list only the normal lines.
  const ConvertFile convert = [&](const std::filesystem::path& input, std::span<const skald::FileIdentity>,
                                  skald::FolderSyncs*) -> skald::IoResult<void> {
    converted.push_back(skald::native_to_utf8(input.native()));
    return {};
  };
  EXPECT_EQ(run_orvane(std::move(native_arguments), console, convert), 0);
  return console.log;
}

TEST(Driver, SetsUpTheConsoleAndPrintsTheBannerFirst) {
  std::vector<std::string> converted;
  const std::vector<std::string> log = run({}, converted);
  ASSERT_GE(log.size(), 6u);
  const std::string rule = "Info: " + std::string(89, '-');
  EXPECT_EQ(log[0], "initialize Orvane");
  EXPECT_EQ(log[1], rule);
  EXPECT_EQ(log[2], "Info: Orvane");
  EXPECT_TRUE(log[3].starts_with("Info: Author: ")) << log[3];
  EXPECT_EQ(log[4], "Info: Desc: Converts those silly MPRT files to Vorn baby!");
  EXPECT_EQ(log[5], rule);
}

TEST(Driver, WarnsOrRunsTheBatchAndPausesUnlessTold) {
  const std::string kSummary = "Converter: Finished converting in ";
  const std::string warning = "Warning: Either drag and drop files onto the app, or use the command line!";
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> after_banner;
    std::vector<std::string> converted;
  };
  // The input files need not exist: a path whose attributes cannot be read is not a directory, so
  // the extension alone selects it. In the third case the switch is taken out from between two
  // paths, so three arguments count as 2 received.
  const Case cases[] = {
      {{}, {warning, "pause"}, {}},
      {{"--skip-pause"}, {warning}, {}},
      {{"a.mprt", "--skip-pause", "b.mprt"},
       {"Converter: Received 2 files/folders to convert", "Converter: Found 2 MPRT files",
        "Converter: \u2022 Converting \"a.mprt\"", "Converter: \u2022 Converting \"b.mprt\"",
        kSummary + "<time>"},
       {"a.mprt", "b.mprt"}},
      // Only the first switch is taken; a second one is a path like any other.
      {{"--skip-pause", "--skip-pause"},
       {"Converter: Received 1 files/folders to convert", "Converter: Found 0 MPRT files",
        kSummary + "<time>"},
       {}},
      {{"a.mprt"},
       {"Converter: Received 1 files/folders to convert", "Converter: Found 1 MPRT files",
        "Converter: \u2022 Converting \"a.mprt\"", kSummary + "<time>", "pause"},
       {"a.mprt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::vector<std::string> converted;
    std::vector<std::string> log = run(c.arguments, converted);
    // Erasing six entries from a shorter log would be undefined behaviour, so the test stops here
    // first.
    ASSERT_GE(log.size(), 6u);
    log.erase(log.begin(), log.begin() + 6);
    for (std::string& line : log) {
      // The elapsed time differs on each run, so only the fixed start of the summary line is
      // compared.
      if (line.starts_with(kSummary)) line = kSummary + "<time>";
    }
    EXPECT_EQ(log, c.after_banner);
    EXPECT_EQ(converted, c.converted);
  }
}

}  // namespace
}  // namespace orvane
