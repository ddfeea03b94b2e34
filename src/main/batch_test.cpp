#include "batch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fake_console.hpp"
#include "scratch_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using skald::ConsoleColor;
using testing_support::FakeConsole;
using testing_support::ScratchDir;

// A batch over paths in a scratch directory that holds two folders,
// "scene.mprt" and "maps", and nothing else. The batch itself only tells
// folders from other paths; whether a file converts is up to the stand-in
// conversion, so the files named need not exist.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "scene.mprt");
    fs::create_directory(dir_ / "maps");
  }

  // Runs the batch on `console` over `names` (relative to the scratch
  // directory); the conversions of the names in `failing` fail. Returns the
  // paths handed to the conversion, in order.
  std::vector<skald::NativeString> run(FakeConsole& console, const std::vector<std::string>& names,
                                       const std::set<std::string>& failing) {
    std::vector<skald::NativeString> arguments;
    for (const std::string& name : names) arguments.push_back((dir_ / name).native());
    std::vector<skald::NativeString> converted;
    const ConvertFile convert = [&](const fs::path& input, std::span<const skald::FileIdentity>,
                                    skald::FolderSyncs*) -> skald::IoResult<void> {
      converted.push_back(input.native());
      if (failing.contains(fs::relative(input, dir_.path()).generic_string()))
        return std::unexpected(skald::IoError::invalid_data("scripted"));
      return {};
    };
    run_batch(arguments, std::chrono::steady_clock::now(), console, convert);
    return converted;
  }

  std::vector<skald::NativeString> paths(const std::vector<std::string>& names) const {
    std::vector<skald::NativeString> out;
    for (const std::string& name : names) out.push_back((dir_ / name).native());
    return out;
  }

  ScratchDir dir_;
};

TEST_F(BatchTest, LinesAndConversionsFollowTheCommandLine) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::set<std::string> failing;
    std::vector<std::string> converted;
    std::vector<std::string> lines;  // all but the summary line
  };
  const Case cases[] = {
      {"nothing selected",
       {"notes.txt", "Level.MPRT", ".mprt", "maps", "mprt"},
       {},
       {},
       {"Converter: Received 5 files/folders to convert", "Converter: Found 0 MPRT files"}},
      {"a folder named like an MPRT file is dropped",
       {"scene.mprt", "rock.mprt"},
       {},
       {"rock.mprt"},
       {"Converter: Received 2 files/folders to convert", "Converter: Found 1 MPRT files",
        "Converter: \u2022 Converting \"rock.mprt\""}},
      {"command-line order; a failure is reported and the batch goes on",
       {"b.mprt", "a.mprt", "notes.txt", "maps/c.b.mprt"},
       {"a.mprt"},
       {"b.mprt", "a.mprt", "maps/c.b.mprt"},
       {"Converter: Received 4 files/folders to convert", "Converter: Found 3 MPRT files",
        "Converter: \u2022 Converting \"b.mprt\"", "Converter: \u2022 Converting \"a.mprt\"",
        "Error: \u2022 Failed to convert: \"a.mprt\"", "Converter: \u2022 Converting \"c.b.mprt\""}},
      {"a file named twice is converted twice",
       {"a.mprt", "a.mprt"},
       {"a.mprt"},
       {"a.mprt", "a.mprt"},
       {"Converter: Received 2 files/folders to convert", "Converter: Found 2 MPRT files",
        "Converter: \u2022 Converting \"a.mprt\"", "Error: \u2022 Failed to convert: \"a.mprt\"",
        "Converter: \u2022 Converting \"a.mprt\"", "Error: \u2022 Failed to convert: \"a.mprt\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeConsole console;
    // Each path reaches the conversion exactly as the command line gave it.
    EXPECT_EQ(run(console, c.arguments, c.failing), paths(c.converted));
    ASSERT_EQ(console.log.size(), c.lines.size() + 1);
    EXPECT_EQ(std::vector<std::string>(console.log.begin(), console.log.end() - 1), c.lines);
    EXPECT_TRUE(console.log.back().starts_with("Converter: Finished converting in ")) << console.log.back();
  }
}

TEST_F(BatchTest, EveryLineHasItsColoursAndEnds) {
  FakeConsole console;
  run(console, {"good.mprt", "bad.mprt"}, {"bad.mprt"});
  struct Expected {
    const char* label;
    std::vector<ConsoleColor> foregrounds;
  };
  const Expected expected[] = {
      {"Converter", {ConsoleColor::White}},                       // received
      {"Converter", {ConsoleColor::White}},                       // found
      {"Converter", {ConsoleColor::White, ConsoleColor::Green}},  // converting good.mprt
      {"Converter", {ConsoleColor::White, ConsoleColor::Green}},  // converting bad.mprt
      {"Error", {ConsoleColor::Red}},                             // failed bad.mprt
      {"Converter", {ConsoleColor::White}},                       // finished
  };
  ASSERT_EQ(console.lines.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const FakeConsole::Line& line = console.lines[i];
    EXPECT_EQ(line.label, expected[i].label) << i;
    EXPECT_TRUE(line.newline) << i;
    std::vector<ConsoleColor> foregrounds;
    for (const skald::StyledSegment& segment : line.segments) {
      foregrounds.push_back(segment.foreground);
      EXPECT_FALSE(segment.background) << i;
    }
    EXPECT_EQ(foregrounds, expected[i].foregrounds) << i;
  }
  EXPECT_EQ(console.lines[2].segments[1].text, "\"good.mprt\"");
}

}  // namespace
}  // namespace orvane
