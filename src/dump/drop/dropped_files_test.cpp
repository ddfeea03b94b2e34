/*
 * Checks how pages are named and what run_dropped_files does with a batch, from the first console
 * call to the pause. The inputs and pages are real files in a scratch folder, while the console
 * and the opening of a page are replaced by recorders. A test writes its inputs, calls drop() once
 * or more, and then looks at the recorded lines, the recorded opens and the folder itself. A
 * page's expected content comes from running the program in process with --html on the same input,
 * so that input must still be as it was when dropped.
 */
#include "dropped_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dump_run_test_fixture.hpp"
#include "mprt_builder.hpp"
#include "skald/vorn_file.hpp"
#include "skald/vorn_node.hpp"

namespace orvane::dump {
namespace {

namespace fs = std::filesystem;
using skald::ConsoleColor;

// Goes through fs::path because the character type of native() depends on the platform: char on
// POSIX, wchar_t on Windows.
skald::NativeString native(const char* text) { return fs::path(text).native(); }

// The page's path is the input cut off after its file name, plus ".html". Whatever follows the
// name is lost: "scenes/level.mprt/./" is cut after "mprt" and gives "scenes/level.mprt.html". The
// style is an argument, so the Windows cases run on every platform too.
TEST(MapPagePath, IsTheWholeFileNameWithHtmlAppended) {
  struct Case {
    const char* input;
    PathStyle style;
    // Empty where the path has no file name to build on, as with "scenes/.." or a bare drive.
    std::optional<const char*> page;
  };
  const Case cases[] = {
      {"level.mprt", PathStyle::posix, "level.mprt.html"},
      {"level.vorn", PathStyle::posix, "level.vorn.html"},
      {"level_map.vorn", PathStyle::posix, "level_map.vorn.html"},
      {"scenes/a.b.mprt", PathStyle::posix, "scenes/a.b.mprt.html"},
      {"scenes/level.mprt/./", PathStyle::posix, "scenes/level.mprt.html"},
      {"D:\\scenes\\level.MPRT", PathStyle::windows, "D:\\scenes\\level.MPRT.html"},
      {"w\\level.vorn\\.", PathStyle::windows, "w\\level.vorn.html"},
      {"scenes/..", PathStyle::posix, std::nullopt},
      {"D:", PathStyle::windows, std::nullopt},
  };
  for (const Case& c : cases) {
    const skald::NativeString input = native(c.input);
    const auto page = map_page_path(input, c.style);
    ASSERT_EQ(page.has_value(), c.page.has_value()) << c.input;
    // Both or neither, as the line above has asserted.
    if (page && c.page) {
      EXPECT_EQ(*page, native(*c.page)) << c.input;
    }
  }
}

// A dot that begins the name starts no extension: ".vorn" has none, while "..vorn" has one after
// its second dot. Only the last extension counts, so a written page such as "a.vorn.html" is not
// itself taken for a map.
TEST(MapPagePath, FilesWithAMapAreVornAndMprtInAnyCase) {
  for (const char* path : {"a.vorn", "a.mprt", "A.VORN", "a.Mprt", "x/a.b.vorn", "..vorn"}) {
    EXPECT_TRUE(has_map_extension(native(path), PathStyle::posix)) << path;
  }
  for (const char* path : {".vorn", "a.vorn.html", "a.txt", "vorn", "a.vorn.", "a.vor", "x/.."}) {
    EXPECT_FALSE(has_map_extension(native(path), PathStyle::posix)) << path;
  }
}

// Records what the mode asks of the console.
class RecordingConsole final : public skald::Console {
 public:
  struct Line {
    std::string label;
    std::string text;  // the segments' texts, joined
    // Each segment overwrites it. The success line is white up to the page's name and green for
    // it, so green is what remains.
    ConsoleColor last_color = ConsoleColor::White;
  };
  std::vector<std::string> calls;  // "initialize <title>", "line", "pause"
  // Holds one entry for each "line" in `calls`, in the same order. `calls` keeps the order among
  // the different kinds of call, and this keeps what the lines said.
  std::vector<Line> lines;

  void print_line(std::string_view label, std::span<const skald::StyledSegment> segments,
                  bool newline) override {
    // Without the newline, the next file's line would run on in the same row.
    EXPECT_TRUE(newline);
    Line line{std::string(label), {}, ConsoleColor::White};
    for (const skald::StyledSegment& segment : segments) {
      line.text += segment.text;
      line.last_color = segment.foreground;
    }
    lines.push_back(std::move(line));
    calls.push_back("line");
  }
  void initialize(std::string_view title) override { calls.push_back("initialize " + std::string(title)); }
  // Returns at once, so that a test run waits for nobody.
  void pause() override { calls.push_back("pause"); }
};

// Adds to the scratch folder the two kinds of input and the recorders that drop() hands to the
// mode. The recorders are not cleared between drops, so a test that drops twice sees the lines and
// opens of both.
class DroppedFiles : public DumpRunTest {
 protected:
  // Writes a small valid document and returns its path. `inst` refers into the tree under `root`,
  // so it has to be filled before `root` is moved into the document.
  skald::NativeString write_vorn(const std::string& name) {
    skald::VornNode root = skald::VornNode::make_root();
    skald::VornNode& inst = root.add_child(skald::VornNodeId::inst);
    inst.add_property(skald::VornPropertyType::v3, "p").append(skald::VornVec3{4, 5, 6});
    skald::VornFile document;
    document.add_root(std::move(root));
    EXPECT_TRUE(document.write(dir_ / name));
    return (dir_ / name).native();
  }

  skald::NativeString write_mprt(const std::string& name) {
    return write_bytes(name, testing_support::mprt_bytes({{"rock", 1, 2, 3, 90, 0, 0, 2}}));
  }

  // What `vorn-dump --html FILE` writes for `file`.
  std::string html_of(const skald::NativeString& file) {
    // run() clears `out_` and `err_` first, so the result is the output of this run alone.
    EXPECT_EQ(run({native("--html"), file}), kExitSuccess) << err_;
    return out_;
  }

  // Binary, so that Windows translates no line ends and pages compare byte for byte. A file that
  // cannot be opened reads as empty.
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Runs the mode; opening a page records it and answers `open_result`.
  int drop(const std::vector<skald::NativeString>& files) {
    return run_dropped_files(files, console_,
                             [this](const fs::path& page) -> std::expected<void, std::string> {
                               // Recorded before the answer is given, so an open that fails is
                               // listed as well.
                               opened_.push_back(page.native());
                               return open_result_;
                             });
  }

  RecordingConsole console_;
  std::vector<skald::NativeString> opened_;
  // Holds success until a test assigns an error, as a default-constructed std::expected<void, ...>
  // does.
  std::expected<void, std::string> open_result_;
};

TEST_F(DroppedFiles, EachFileGetsItsOwnPageBesideItAndOneLine) {
  // Three inputs whose pages other naming rules could mix up.
  const skald::NativeString mprt = write_mprt("level.mprt");
  // Shares its stem with level.mprt: a rule that replaced the extension would give both the page
  // level.html, and the second would overwrite the first.
  const skald::NativeString vorn = write_vorn("level.vorn");
  const skald::NativeString map = write_vorn("level_map.vorn");
  EXPECT_EQ(drop({mprt, vorn, map}), kExitSuccess);

  const std::vector<skald::NativeString> pages = {mprt + native(".html"), vorn + native(".html"),
                                                  map + native(".html")};
  // Equal vectors mean that each page was opened once, in the order of the drop.
  EXPECT_EQ(opened_, pages);
  for (const skald::NativeString& input : {mprt, vorn, map}) {
    const std::string page = contents(input + native(".html"));
    EXPECT_EQ(page, html_of(input));
    EXPECT_NE(page.find("<!DOCTYPE html>"), std::string::npos);
  }
  // Rules out that one input's page was written under both names.
  EXPECT_NE(contents(pages[0]), contents(pages[1]));
  EXPECT_EQ(console_.calls,
            (std::vector<std::string>{"initialize vorn-dump", "line", "line", "line", "pause"}));
  ASSERT_EQ(console_.lines.size(), 3u);
  EXPECT_EQ(console_.lines[0].label, "Map");
  EXPECT_EQ(console_.lines[0].text, "\u2022 Wrote and opened \"level.mprt.html\"");
  EXPECT_EQ(console_.lines[0].last_color, ConsoleColor::Green);
  EXPECT_EQ(console_.lines[2].text, "\u2022 Wrote and opened \"level_map.vorn.html\"");
}

TEST_F(DroppedFiles, AFileWithoutAPageGetsAFailureLineAndTheBatchGoesOn) {
  // Sixteen bytes, so the check for a cut-off header lets it through. The four bytes after the
  // magic hold 2, lowest byte first, which is the version refused at offset 0x4.
  const skald::NativeString bad =
      write_bytes("bad.vorn", {'v', 'o', 'r', 'n', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const skald::NativeString short_mprt = write_bytes("short.mprt", testing_support::mprt_header(3));
  const skald::NativeString notes = write_bytes("notes.txt", {'h', 'i'});
  // Never created, so the read fails although the name has a map extension.
  const skald::NativeString missing = (dir_ / "missing.vorn").native();
  // Dropped last, so its page shows that the five failures before it did not end the batch.
  const skald::NativeString good = write_mprt("good.mprt");
  // A page that cannot be written: a folder holds its name.
  const skald::NativeString blocked = write_mprt("blocked.mprt");
  fs::create_directory(dir_ / "blocked.mprt.html");
  // One failure decides the status, and the success that follows does not reset it.
  EXPECT_EQ(drop({bad, short_mprt, notes, missing, blocked, good}), kExitFailure);

  // A line ending in ": " is followed by the reason that the system words.
  const std::pair<std::string, std::string> expected[] = {
      {"Error",
       "\u2022 Failed to read \"bad.vorn\": not a valid Vorn file: offset 0x4: version 2 is not "
       "supported (only version 1 is)"},
      {"Error", "\u2022 Failed to read \"short.mprt\": not a valid MPRT file: "},
      {"Warning", "\u2022 Skipped \"notes.txt\": only .vorn and .mprt files have a map"},
      {"Error", "\u2022 Failed to read \"missing.vorn\": "},
      {"Error", "\u2022 Failed to write \"blocked.mprt.html\": "},
      {"Map", "\u2022 Wrote and opened \"good.mprt.html\""},
  };
  // Stops the test here on a mismatch, since the loop below indexes the lines by position.
  ASSERT_EQ(console_.lines.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& [label, text] = expected[i];
    const std::string& shown = console_.lines[i].text;
    EXPECT_EQ(console_.lines[i].label, label);
    if (text.ends_with(": ")) {
      EXPECT_TRUE(shown.starts_with(text) && shown.size() > text.size()) << shown;
    } else {
      EXPECT_EQ(shown, text);
    }
  }
  EXPECT_EQ(console_.lines[0].last_color, ConsoleColor::Red);
  EXPECT_EQ(console_.lines[2].last_color, ConsoleColor::Orange);
  EXPECT_EQ(console_.calls.back(), "pause");

  EXPECT_EQ(opened_, std::vector<skald::NativeString>{good + native(".html")});
  // The page file is created only at its first byte, after the input was read in full, so a failed
  // read leaves no empty page behind.
  for (const char* name : {"bad.vorn.html", "short.mprt.html", "notes.txt.html", "missing.vorn.html"}) {
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "blocked.mprt.html"));
  // A default-constructed iterator is the end, so equality means that the folder is still empty.
  EXPECT_EQ(fs::directory_iterator(dir_ / "blocked.mprt.html"), fs::directory_iterator());
}

TEST_F(DroppedFiles, AnEarlierPageIsReplacedOnlyByAFileThatCouldBeRead) {
  const skald::NativeString level = write_mprt("level.mprt");
  testing_support::write_file(dir_ / "level.mprt.html", "old");
  EXPECT_EQ(drop({level}), kExitSuccess);
  EXPECT_EQ(contents(dir_ / "level.mprt.html"), html_of(level));

  // Now broken: the page from before stays as it was.
  write_bytes("level.mprt", testing_support::mprt_header(1));
  // Put back because the first drop replaced it. Without this, a page wrongly rewritten could not
  // be told from one left alone.
  testing_support::write_file(dir_ / "level.mprt.html", "old");
  EXPECT_EQ(drop({level}), kExitFailure);
  EXPECT_EQ(contents(dir_ / "level.mprt.html"), "old");
  // The one open is from the first drop, and the second added none.
  EXPECT_EQ(opened_.size(), 1u);
  // Nothing else was left in the folder.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename());
  // The input and its page. A temporary file left behind by the failed drop would make three.
  EXPECT_EQ(left.size(), 2u);
}

TEST_F(DroppedFiles, APageThatIsALinkToADroppedFileIsRefusedAndTheFileStaysWhole) {
  // Each page is a hard link of a dropped file: its own input, another
  // dropped map, a dropped file of another kind.
  const skald::NativeString level = write_mprt("level.mprt");
  const skald::NativeString other = write_vorn("other.vorn");
  const skald::NativeString third = write_mprt("third.mprt");
  const skald::NativeString notes = write_bytes("notes.txt", "keep me");
  // A hard link is a second name for the same file, so comparing paths would not reveal it. The
  // refusal rests on the file's identity.
  fs::create_hard_link(level, dir_ / "level.mprt.html");
  fs::create_hard_link(level, dir_ / "other.vorn.html");
  fs::create_hard_link(notes, dir_ / "third.mprt.html");
  const std::string level_bytes = contents(level);
  const std::string other_bytes = contents(other);
  // The result is a failure for notes.txt as well: it is skipped for its extension, which gives
  // the fourth line.
  EXPECT_EQ(drop({level, other, third, notes}), kExitFailure);

  ASSERT_EQ(console_.lines.size(), 4u);
  const char* pages[] = {"level.mprt.html", "other.vorn.html", "third.mprt.html"};
  for (std::size_t i = 0; i < std::size(pages); ++i) {
    EXPECT_EQ(console_.lines[i].label, "Error");
    EXPECT_EQ(console_.lines[i].text, "\u2022 Failed to write \"" + std::string(pages[i]) +
                                          "\": it is a dropped file under another name, left as it was");
  }
  EXPECT_EQ(contents(level), level_bytes);
  EXPECT_EQ(contents(other), other_bytes);
  EXPECT_EQ(contents(notes), "keep me");
  // Equal bytes alone would not show that the link survived, because a page put in its place would
  // leave the dropped file whole under its own name.
  EXPECT_TRUE(fs::equivalent(level, dir_ / "level.mprt.html"));
  EXPECT_TRUE(fs::equivalent(level, dir_ / "other.vorn.html"));
  EXPECT_TRUE(fs::equivalent(notes, dir_ / "third.mprt.html"));
  EXPECT_TRUE(opened_.empty());
  std::size_t left = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++left;
  // Four inputs and three links.
  EXPECT_EQ(left, 7u);  // nothing written beside them
}

TEST_F(DroppedFiles, AnEarlierPageDroppedWithItsInputIsReplaced) {
  // A whole folder selected and dropped: the pages of the last drop come
  // along. Each is skipped and then replaced, unless it is also another
  // dropped file under its own name.
  const skald::NativeString level = write_mprt("level.mprt");
  const skald::NativeString other = write_vorn("other.vorn");
  const skald::NativeString notes = write_bytes("notes.txt", "keep me");
  const skald::NativeString level_page = write_bytes("level.mprt.html", "old");
  // Its name is the page of other.vorn, so that name alone would not protect it. The same file is
  // also dropped as notes.txt, and through that its identity is among those refused.
  fs::create_hard_link(notes, dir_ / "other.vorn.html");
  // Fails even apart from the refused page, since each dropped .html file is skipped and a skip
  // counts as a failure.
  EXPECT_EQ(drop({level_page, level, dir_ / "other.vorn.html", other, notes}), kExitFailure);

  ASSERT_EQ(console_.lines.size(), 5u);
  EXPECT_EQ(console_.lines[1].text, "\u2022 Wrote and opened \"level.mprt.html\"");
  EXPECT_TRUE(contents(level_page) == html_of(level));
  EXPECT_EQ(console_.lines[3].text,
            "\u2022 Failed to write \"other.vorn.html\": it is a dropped file under another name, left as it "
            "was");
  EXPECT_EQ(contents(notes), "keep me");
  EXPECT_TRUE(fs::equivalent(notes, dir_ / "other.vorn.html"));
}

TEST_F(DroppedFiles, APageThatNoProgramOpensIsStillWrittenAndSaysSo) {
  open_result_ = std::unexpected("no program is associated with it");
  const skald::NativeString level = write_vorn("level.vorn");
  // Success, because the status tells whether the pages were written, not whether they were
  // opened.
  EXPECT_EQ(drop({level}), kExitSuccess);
  ASSERT_EQ(console_.lines.size(), 1u);
  EXPECT_EQ(console_.lines[0].label, "Warning");
  EXPECT_EQ(console_.lines[0].text,
            "\u2022 Wrote \"level.vorn.html\" but could not open it: no program is associated with it");
  EXPECT_EQ(console_.lines[0].last_color, ConsoleColor::Orange);
  EXPECT_EQ(contents(dir_ / "level.vorn.html"), html_of(level));
}

TEST_F(DroppedFiles, NamesInTheLinesCannotReorderThem) {
  // The name holds a right-to-left override on purpose: shown as it is, it
  // would turn the name backwards, and the line after it. Its page is still
  // written, beside it under its own name.
  const fs::path hostile = dir_ / fs::path(u8"a\u202Elmth.mprt");  // NOLINT(misc-misleading-bidirectional)
  testing_support::write_file(hostile, testing_support::mprt_bytes({{"rock"}}));
  const fs::path other = dir_ / fs::path(u8"b\u2028.txt");
  // The second file was never written to the folder: a name without a map extension is skipped
  // before anything is read.
  EXPECT_EQ(drop({hostile.native(), other.native()}), kExitFailure);
  ASSERT_EQ(console_.lines.size(), 2u);
  EXPECT_EQ(console_.lines[0].text, "\u2022 Wrote and opened \"a\uFFFDlmth.mprt.html\"");
  // U+2028 is a line separator and could break the line in two. It is replaced like the override
  // above, in the shown text only.
  EXPECT_EQ(console_.lines[1].text, "\u2022 Skipped \"b\uFFFD.txt\": only .vorn and .mprt files have a map");
  EXPECT_EQ(contents(hostile.native() + native(".html")), html_of(hostile.native()));
}

TEST_F(DroppedFiles, WithoutFilesSaysHowToUseItAndWaits) {
  EXPECT_EQ(drop({}), kExitUsage);
  ASSERT_EQ(console_.lines.size(), 1u);
  EXPECT_EQ(console_.lines[0].label, "Warning");
  EXPECT_NE(console_.lines[0].text.find("Drop .vorn or .mprt files onto vorn-dump"), std::string::npos);
  // The pause comes even with nothing to do, so that a window opened just for the program stays
  // long enough to be read.
  EXPECT_EQ(console_.calls, (std::vector<std::string>{"initialize vorn-dump", "line", "pause"}));
  EXPECT_TRUE(opened_.empty());
}

}  // namespace
}  // namespace orvane::dump
