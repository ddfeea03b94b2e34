// vorn-dump --diff as a whole: both forms, the exit status, the rest of the
// trees, unreadable files and the command line.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "dump_format.hpp"
#include "dump_run_test_fixture.hpp"
#include "mprt_builder.hpp"
#include "skald/vorn_file.hpp"
#include "vorn_dump.hpp"

namespace orvane::dump {
namespace {

namespace fs = std::filesystem;
using testing_support::RawEntry;

// Each test writes its input files, passes a whole command line to run() and checks the exit
// status, out_ and err_. Both strings hold the output of the latest run only, so a test that needs
// them later copies them.
class VornDumpDiff : public DumpRunTest {
 protected:
  // An entry reads as name, position, three angles in degrees and one scale for all three axes;
  // what is left out means no turn and a scale of 1. The name "rock" shows up in the output as the
  // model "rock/rock_LOD0.vorn".
  skald::NativeString write_mprt(const std::string& name, const std::vector<RawEntry>& entries) {
    return write_bytes(name, testing_support::mprt_bytes(entries));
  }

  // The conversion of `mprt`, as orvane writes it beside the input.
  skald::NativeString convert(const skald::NativeString& mprt) {
    // The ASSERT macros return without a value and so cannot stand in a function that returns one;
    // a failure is recorded here and the test goes on.
    EXPECT_TRUE(convert_mprt_file(mprt));
    const std::optional<std::filesystem::path> output = mprt_output_path(mprt);
    if (!output) {
      ADD_FAILURE() << "no output path";
      return {};
    }
    return output->native();
  }

  std::string shown(const skald::NativeString& path) { return skald::native_to_utf8(path); }
};

// The native form is a wide string on Windows and a narrow one elsewhere, so arguments written as
// plain text go through a path.
skald::NativeString arg(const char* text) { return fs::path(text).native(); }

const std::vector<RawEntry> kCourtyard = {
    {"rock", 1, 2, 3, 90, 0, 0, 2},
    {"rock", 5, 0, 0},
    {"tree", 0, 0, 9},
    {"crate", 7, 0, 7},
};

// The bush at the top shifts each later entry by one, so the old crate 3 stands against the new
// barrel 4. The expected pairs hold only if instances are matched by what they are and not by
// index.
const std::vector<RawEntry> kCourtyardEdited = {
    {"bush", 0, 0, 0},               // put in at the top
    {"rock", 1, 2, 3, 90, 0, 0, 2},  // as it was
    {"rock", 5.5f, 0, 0},            // moved
    {"tree", 0, 0, 9, 0, 90, 0},     // turned
    {"barrel", 7, 0, 7},             // in place of the crate
};

TEST_F(VornDumpDiff, TextFormSummarisesThenListsEachChange) {
  const skald::NativeString old_path = write_mprt("old.mprt", kCourtyard);
  const skald::NativeString new_path = write_mprt("new.mprt", kCourtyardEdited);
  EXPECT_EQ(run({arg("--diff"), old_path, new_path}), kExitDiffers) << err_;
  // The counts cover both files: 1 unchanged, 1 moved, 1 rotated and 1 replaced make the 4 old
  // instances, and the 1 added makes 5 new ones. The replacement is counted once in the total but
  // appears under both crate and barrel. All five models have one change, and the tie shows them
  // in path order. The added bush comes last among the changes although its new index is 0.
  EXPECT_EQ(
      out_,
      "old: " + shown(old_path) + ": MPRT file, 4 instances\n" + "new: " + shown(new_path) +
          ": MPRT file, 5 instances\n" +
          "1 unchanged, 1 moved, 1 rotated, 0 rescaled, 1 replaced, 1 added, 0 removed\n"
          "\n"
          "by model, most changed first:\n"
          "  \"barrel/barrel_LOD0.vorn\": 1 replaced\n"
          "  \"bush/bush_LOD0.vorn\": 1 added\n"
          "  \"crate/crate_LOD0.vorn\": 1 replaced\n"
          "  \"rock/rock_LOD0.vorn\": 1 moved, 1 unchanged\n"
          "  \"tree/tree_LOD0.vorn\": 1 rotated\n"
          "\n"
          "moved 1 -> 2 \"rock/rock_LOD0.vorn\": position (5, 0, 0) -> (5.5, 0, 0); moved 0.5 by (0.5, 0, "
          "0)\n"
          "rotated 2 -> 3 \"tree/tree_LOD0.vorn\": rotation (0, 0, 0, 1) -> (0, 0.70710677, 0, "
          "0.70710677); turned 90 degrees about (0, 1, 0)\n"
          "replaced 3 -> 4 \"crate/crate_LOD0.vorn\" -> \"barrel/barrel_LOD0.vorn\": position (7, 0, 7)\n"
          "added - -> 0 \"bush/bush_LOD0.vorn\": position (0, 0, 0), rotation (0, 0, 0, 1), scale (1, 1, "
          "1)\n");
  EXPECT_EQ(err_, "");
}

TEST_F(VornDumpDiff, JsonFormHoldsBothSidesOfEachChange) {
  // The tree's x of -0 must come out as -0.0, with its sign, in the removed instance.
  const skald::NativeString old_path = write_mprt("old.mprt", {{"rock", 1, 0, 0}, {"tree", -0.0f, 0, 0}});
  const skald::NativeString new_path = write_mprt("new.mprt", {{"rock", 2, 0, 0, 0, 0, 0, 3}});
  EXPECT_EQ(run({arg("--diff"), arg("--json"), old_path, new_path}), kExitDiffers) << err_;
  // The whole line is compared, so the order of the members and the single newline at the end are
  // fixed as well. The rock is both moved and rescaled and the tree is removed, which makes three
  // kinds counted but "changed":2.
  EXPECT_EQ(
      out_,
      R"({"old":{"path":)" + json_string(shown(old_path)) + R"(,"format":"mprt","instances":2},)" +
          R"("new":{"path":)" + json_string(shown(new_path)) + R"(,"format":"mprt","instances":1},)" +
          R"("differs":true,"tolerance":0,"move_limit":null,)"
          R"("summary":{"unchanged":0,"moved":1,"rotated":0,"rescaled":1,"replaced":0,"added":0,"removed":1,"changed":2,"within_tolerance":0},)"
          R"("models":[)"
          R"({"model_path":"rock/rock_LOD0.vorn","unchanged":0,"moved":1,"rotated":0,"rescaled":1,"replaced":0,"added":0,"removed":0,"changed":1},)"
          R"({"model_path":"tree/tree_LOD0.vorn","unchanged":0,"moved":0,"rotated":0,"rescaled":0,"replaced":0,"added":0,"removed":1,"changed":1}],)"
          R"("rest":null,"changes":[)"
          R"({"kinds":["moved","rescaled"],"distance":1,"offset":[1,0,0],"factor":[3,3,3],)"
          R"("old":{"index":0,"model_path":"rock/rock_LOD0.vorn","position":[1,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]},)"
          R"("new":{"index":0,"model_path":"rock/rock_LOD0.vorn","position":[2,0,0],"rotation":[0,0,0,1],"scale":[3,3,3]}},)"
          R"({"kinds":["removed"],)"
          R"("old":{"index":1,"model_path":"tree/tree_LOD0.vorn","position":[-0.0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]},)"
          R"("new":null}]})"
          "\n");
}

TEST_F(VornDumpDiff, AnMprtFileAndItsConversionDoNotDiffer) {
  std::vector<RawEntry> entries = kCourtyard;
  // A NaN is not equal to itself under ==, so counting these entries as unchanged takes more than
  // comparing floats. The exact bits are given here rather than left to the library's usual NaN.
  const float nan = std::bit_cast<float>(0x7FA00001u);
  entries.push_back({"odd", nan, -0.0f, 1e-45f, nan, 1e30f, -720, -0.0f});
  // The same entry again: two identical instances must each find a partner of their own, which
  // brings the count to 4 + 2 = 6.
  entries.push_back({"odd", nan, -0.0f, 1e-45f, nan, 1e30f, -720, -0.0f});
  const skald::NativeString mprt = write_mprt("level.mprt", entries);
  const skald::NativeString vorn = convert(mprt);
  // Both orders of the two formats, then the converted file against itself.
  for (const auto& [a, b] : {std::pair{mprt, vorn}, std::pair{vorn, mprt}, std::pair{vorn, vorn}}) {
    EXPECT_EQ(run({arg("--diff"), a, b}), kExitSuccess) << out_ << err_;
    // The counts must be the last line: with nothing changed, no list of models and no changes
    // follow it.
    EXPECT_TRUE(
        out_.ends_with("\n6 unchanged, 0 moved, 0 rotated, 0 rescaled, 0 replaced, 0 added, 0 removed\n"))
        << out_;
    EXPECT_EQ(run({arg("--json"), arg("--diff"), a, b}), kExitSuccess);
    EXPECT_NE(out_.find(R"("differs":false)"), std::string::npos) << out_;
  }
}

TEST_F(VornDumpDiff, TheRestOfTheTreesIsComparedToo) {
  const skald::NativeString mprt = write_mprt("level.mprt", kCourtyard);
  skald::VornFile file;
  MprtFile entries;
  // The same tree as entry 2 of kCourtyard, so it pairs as unchanged and the other three entries
  // are removed.
  entries.entries.push_back({"tree/tree_LOD0.vorn", {0, 0, 9}, {0, 0, 0, 1}, {1, 1, 1}});
  skald::VornNode root = build_mprt_scene(std::move(entries));
  // The value holds a terminal escape sequence. The expected reason says only that the properties
  // differ and does not quote the value.
  root.add_property(skald::VornPropertyType::s, "author").append(std::string("\x1B[2Jsomeone"));
  // The property has to be added before this, since the root is moved into the file.
  file.add_root(std::move(root));
  const fs::path vorn = dir_ / "annotated.vorn";
  ASSERT_TRUE(file.write(vorn));
  EXPECT_EQ(run({arg("--diff"), mprt, vorn.native()}), kExitDiffers);
  // The line about the rest of the trees comes before the changes, with a blank line between them.
  EXPECT_NE(out_.find("\nthe rest of the trees differs at root[0]: the properties differ\n\nremoved 0 -> -"),
            std::string::npos)
      << out_;
  EXPECT_EQ(run({arg("--diff"), arg("--json"), mprt, vorn.native()}), kExitDiffers);
  EXPECT_NE(out_.find(R"("rest":{"path":"root[0]","reason":"the properties differ"})"), std::string::npos)
      << out_;
}

TEST_F(VornDumpDiff, UnreadableFilesGiveTheirErrorLinesAndNoOutput) {
  const skald::NativeString good = write_mprt("good.mprt", kCourtyard);
  // The length is given because the text holds zero bytes; without it the string would end at the
  // first one.
  const skald::NativeString bad = write_bytes("bad.vorn", std::string("vorn\2\0\0\0\0\0\0\0\0\0\0\0", 16));
  testing_support::Bytes cut = testing_support::mprt_bytes({{"rock"}});
  cut.resize(16);  // the name without its end
  const skald::NativeString truncated = write_bytes("short.mprt", cut);
  // The message of each file is the one that dumping it gives.
  auto message_of = [&](const skald::NativeString& path) {
    run({path});
    return err_;
  };
  const std::string bad_message = message_of(bad);
  const std::string truncated_message = message_of(truncated);
  // The later checks compare against this message, so it is first made sure that it is the
  // expected kind of error and not an empty string.
  ASSERT_TRUE(bad_message.starts_with("vorn-dump: " + shown(bad) + ": not a valid Vorn file: "))
      << bad_message;

  // Trouble has an exit status of its own, so a caller can tell a file that could not be read from
  // files that differ.
  EXPECT_EQ(run({arg("--diff"), bad, good}), kExitDiffTrouble);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, bad_message);
  // The good file comes first here, and still nothing of the JSON may be written before the second
  // file fails.
  EXPECT_EQ(run({arg("--diff"), arg("--json"), good, truncated}), kExitDiffTrouble);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, truncated_message);
  EXPECT_EQ(run({arg("--diff"), bad, truncated}), kExitDiffTrouble);
  // Both messages, OLD's first: a failure in the first file does not keep the second from being
  // read and reported.
  EXPECT_EQ(err_, bad_message + truncated_message);
  EXPECT_EQ(run({arg("--diff"), good, (dir_ / "missing.vorn").native()}), kExitDiffTrouble);
  // Only the start is checked, up to the path; the reason after it is left open.
  EXPECT_TRUE(err_.starts_with("vorn-dump: " + shown((dir_ / "missing.vorn").native()) + ": ")) << err_;
  EXPECT_EQ(out_, "");
}

TEST_F(VornDumpDiff, CommandLine) {
  const std::string more = "\nTry 'vorn-dump --help' for more information.\n";
  EXPECT_EQ(run({arg("--diff"), arg("a.vorn")}), kExitUsage);
  EXPECT_EQ(err_, "vorn-dump: --diff takes two files, OLD and NEW" + more);
  // --diff may stand between the files; the count of files is what is wrong here.
  EXPECT_EQ(run({arg("a.vorn"), arg("--diff"), arg("b.vorn"), arg("c.vorn")}), kExitUsage);
  EXPECT_EQ(err_, "vorn-dump: --diff takes two files, OLD and NEW" + more);
  EXPECT_EQ(run({arg("--diff"), arg("--html"), arg("a.vorn"), arg("b.vorn"), arg("c.vorn")}), kExitUsage);
  EXPECT_EQ(err_, "vorn-dump: --diff takes two files, OLD and NEW" + more);
  EXPECT_EQ(out_, "");
  // --help succeeds even though --diff lacks its two files.
  EXPECT_EQ(run({arg("--diff"), arg("--help")}), kExitSuccess);
  EXPECT_NE(out_.find("vorn-dump --diff [--json] [DIFF OPTION...] [--] OLD NEW\n"), std::string::npos);
  // "-1" is taken as the value of --tolerance and not as another option, "nan" is refused although
  // it can be read as a number, and "3 units" is refused for the text after the number. The last
  // two rows use options of --diff without it.
  const std::vector<std::pair<std::vector<const char*>, std::string>> wrong = {
      {{"--diff", "--tolerance", "-1", "a", "b"}, "--tolerance takes a number of at least 0, not '-1'"},
      {{"--diff", "--tolerance", "nan", "a", "b"}, "--tolerance takes a number of at least 0, not 'nan'"},
      {{"--diff", "--move-limit", "3 units", "a", "b"},
       "--move-limit takes a number of at least 0, not '3 units'"},
      {{"--diff", "a", "b", "--move-limit"}, "--move-limit needs a value"},
      {{"--diff", "--sort", "name", "a", "b"}, "--sort takes size or index, not 'name'"},
      {{"--tolerance", "1", "a"}, "--tolerance needs --diff"},
      {{"--html", "--sort", "size", "a"}, "--sort needs --diff"},
  };
  for (const auto& [arguments, error] : wrong) {
    std::vector<skald::NativeString> native;
    for (const char* a : arguments) native.push_back(arg(a));
    EXPECT_EQ(run(native), kExitUsage);
    EXPECT_EQ(err_, "vorn-dump: " + error + more);
  }
}

// One instance moved 1.5 units, turned 30 degrees about Y and scaled by
// 1.25, each alone and all at once: the sizes read as they were made.
TEST_F(VornDumpDiff, EachChangeSaysHowMuch) {
  const skald::NativeString old_path = write_mprt("old.mprt", {{"rock", 2, 0, 1, 0, 16, 0},
                                                               {"tree", 0, 5, 0, 0, 16, 0},
                                                               {"crate", 9, 0, 0, 0, 16, 0},
                                                               {"well", 0, 0, 9}});
  // The rock goes from z 1 to 2.5 and from 16 to 46 degrees. The crate goes from 16 to -14
  // degrees: an angle is never shown as negative, so this reads as 30 degrees about (0, -1, 0).
  const skald::NativeString new_path = write_mprt("new.mprt", {{"rock", 2, 0, 2.5f, 0, 46, 0, 1.25f},
                                                               {"tree", 0, 3.5f, 0, 0, 16, 0},
                                                               {"crate", 9, 0, 0, 0, -14, 0},
                                                               {"well", 0, 0, 9, 0, 0, 0, 1.25f}});
  EXPECT_EQ(run({arg("--diff"), old_path, new_path}), kExitDiffers) << err_;
  // The line is checked in two parts, leaving out the rotations between them, whose digits are not
  // what is tested here.
  EXPECT_NE(
      out_.find(
          "\nmoved+rotated+rescaled 0 -> 0 \"rock/rock_LOD0.vorn\": position (2, 0, 1) -> (2, 0, 2.5), "),
      std::string::npos)
      << out_;
  EXPECT_NE(
      out_.find(
          "); moved 1.5 by (0, 0, 1.5), turned 30 degrees about (0, 1, 0), scaled by (1.25, 1.25, 1.25)\n"),
      std::string::npos)
      << out_;
  EXPECT_NE(out_.find("\nmoved 1 -> 1 \"tree/tree_LOD0.vorn\": position (0, 5, 0) -> (0, 3.5, 0); moved 1.5 "
                      "by (0, -1.5, 0)\n"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("); turned 30 degrees about (0, -1, 0)\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\nrescaled 3 -> 3 \"well/well_LOD0.vorn\": scale (1, 1, 1) -> (1.25, 1.25, 1.25); "
                      "scaled by (1.25, 1.25, 1.25)\n"),
            std::string::npos)
      << out_;

  EXPECT_EQ(run({arg("--diff"), arg("--json"), old_path, new_path}), kExitDiffers) << err_;
  EXPECT_NE(
      out_.find(
          R"({"kinds":["moved","rotated","rescaled"],"distance":1.5,"offset":[0,0,1.5],"angle":30,"axis":[0,1,0],"factor":[1.25,1.25,1.25],"old":{"index":0,)"),
      std::string::npos)
      << out_;
  // The text searched for runs from "kinds" on into "old", so it also shows that a change which
  // only moved has no angle, axis or factor.
  EXPECT_NE(out_.find(R"({"kinds":["moved"],"distance":1.5,"offset":[0,-1.5,0],"old":{"index":1,)"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find(R"({"kinds":["rotated"],"angle":30,"axis":[0,-1,0],"old":{"index":2,)"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find(R"({"kinds":["rescaled"],"factor":[1.25,1.25,1.25],"old":{"index":3,)"),
            std::string::npos)
      << out_;
}

// The kinds of change in the order the lines give them, as "kind old->new".
std::vector<std::string> change_lines(const std::string& text) {
  std::vector<std::string> lines;
  // Without a "by model" block the inner search gives npos, the outer one then finds nothing, and
  // the result is empty. That is how a run without changes reads.
  std::size_t at = text.find("\n\n", text.find("by model"));
  if (at == std::string::npos) return lines;
  for (at += 2; at < text.size();) {
    // Counts on each line, the last included, ending in a newline.
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    // The cut is made at the space before the first quoted model, so `moved 1 -> 2 "rock/...`
    // becomes "moved 1 -> 2".
    const std::size_t colon = line.find(" \"");
    lines.push_back(line.substr(0, colon));
    at = end + 1;
  }
  return lines;
}

TEST_F(VornDumpDiff, TheMoveLimitAndTheToleranceHoldOnTheirValue) {
  // One change of each kind, each of a known size: the rock moves 1.5 units, the tree turns 2
  // degrees, and the well's scale factor of 1.25 is 0.25 away from 1.
  const skald::NativeString old_path =
      write_mprt("old.mprt", {{"rock", 0, 0, 0}, {"tree", 5, 0, 5, 0, 10, 0}, {"well", 0, 0, 9}});
  const skald::NativeString new_path = write_mprt(
      "new.mprt", {{"rock", 1.5f, 0, 0}, {"tree", 5, 0, 5, 0, 12, 0}, {"well", 0, 0, 9, 0, 0, 0, 1.25f}});
  struct Case {
    std::vector<const char*> options;
    std::vector<std::string> changes;
    std::string note;  // a line under the counts
  };
  // Both limits include their own value. A move of 1.5 stays a move at --move-limit 1.5, but at
  // 1.4 it splits into a removed and an added instance. A tolerance of 0.2 hides nothing, 0.25
  // hides the rescale, 1.5 the move as well, and 2.1 also the turn. 1.5 and 1.25 are exact in
  // binary, so rounding does not blur these edges; the turn is tried only above its 2 degrees, not
  // on them.
  const std::vector<Case> cases = {
      {{}, {"moved 0 -> 0", "rotated 1 -> 1", "rescaled 2 -> 2"}, ""},
      {{"--move-limit", "1.5"},
       {"moved 0 -> 0", "rotated 1 -> 1", "rescaled 2 -> 2"},
       "moves of at most 1.5 units\n"},
      {{"--move-limit", "1.4"},
       {"removed 0 -> -", "rotated 1 -> 1", "rescaled 2 -> 2", "added - -> 0"},
       "moves of at most 1.4 units\n"},
      {{"--tolerance", "0.2"},
       {"moved 0 -> 0", "rotated 1 -> 1", "rescaled 2 -> 2"},
       "tolerance 0.2 (units, degrees, scale factor): 0 instances within it counted as unchanged\n"},
      {{"--tolerance", "0.25"},
       {"moved 0 -> 0", "rotated 1 -> 1"},
       "tolerance 0.25 (units, degrees, scale factor): 1 instance within it counted as unchanged\n"},
      {{"--tolerance", "1.4"},
       {"moved 0 -> 0", "rotated 1 -> 1"},
       "tolerance 1.4 (units, degrees, scale factor): 1 instance within it counted as unchanged\n"},
      {{"--tolerance", "1.5"},
       {"rotated 1 -> 1"},
       "tolerance 1.5 (units, degrees, scale factor): 2 instances within it counted as unchanged\n"},
      {{"--tolerance", "2.1"},
       {},
       "tolerance 2.1 (units, degrees, scale factor): 3 instances within it counted as unchanged\n"},
  };
  for (const Case& c : cases) {
    std::vector<skald::NativeString> arguments = {arg("--diff")};
    for (const char* option : c.options) arguments.push_back(arg(option));
    arguments.push_back(old_path);
    arguments.push_back(new_path);
    const int status = run(arguments);
    SCOPED_TRACE(out_);
    // Changes within the tolerance do not count as a difference, so the status is that of equal
    // files.
    EXPECT_EQ(status, c.changes.empty() ? kExitSuccess : kExitDiffers) << err_;
    std::vector<std::string> lines;
    for (const std::string& line : change_lines(out_)) lines.push_back(line);
    EXPECT_EQ(lines, c.changes);
    // 9 is the length of " removed\n", which ends the line of counts; the note must start right
    // after it. An empty note compares nothing.
    const std::size_t counts_end = out_.find(" removed\n") + 9;
    EXPECT_EQ(out_.substr(counts_end, c.note.size()), c.note);
  }
  // The limit may be written with an exponent, and 1e3 comes back as 1000. The three instances
  // within the tolerance are counted under "unchanged" and again in "within_tolerance".
  EXPECT_EQ(run({arg("--diff"), arg("--json"), arg("--tolerance"), arg("2.1"), arg("--move-limit"),
                 arg("1e3"), old_path, new_path}),
            kExitSuccess);
  EXPECT_NE(out_.find(R"("differs":false,"tolerance":2.1,"move_limit":1000,"summary":{"unchanged":3,)"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find(R"("within_tolerance":3})"), std::string::npos) << out_;
}

TEST_F(VornDumpDiff, SortBySizeListsEachKindLargestFirst) {
  const skald::NativeString old_path = write_mprt("old.mprt", {{"a", 0, 0, 0},
                                                               {"b", 10, 0, 0},
                                                               {"c", 20, 0, 0},
                                                               {"d", 30, 0, 0},
                                                               {"e", 40, 0, 0},
                                                               {"f", 50, 0, 0},
                                                               {"g", 60, 0, 0}});
  // The moves are 1 for a, 3 for c and 2 for g; the turns are 5 for b, 50 for d and 90 for g; e is
  // halved and f grows by half.
  const skald::NativeString new_path = write_mprt("new.mprt", {{"a", 1, 0, 0},
                                                               {"b", 10, 0, 0, 0, 5, 0},
                                                               {"c", 23, 0, 0},
                                                               {"d", 30, 0, 0, 0, 50, 0},
                                                               {"e", 40, 0, 0, 0, 0, 0, 0.5f},
                                                               {"f", 50, 0, 0, 0, 0, 0, 1.5f},
                                                               {"g", 62, 0, 0, 0, 90, 0}});
  EXPECT_EQ(run({arg("--diff"), old_path, new_path}), kExitDiffers);
  // Without --sort the changes follow the old index, with the kinds mixed.
  EXPECT_EQ(change_lines(out_),
            (std::vector<std::string>{"moved 0 -> 0", "rotated 1 -> 1", "moved 2 -> 2", "rotated 3 -> 3",
                                      "rescaled 4 -> 4", "rescaled 5 -> 5", "moved+rotated 6 -> 6"}));
  // Moved by 3, 2 (with its turn), 1; turned by 50, 5; scaled by 0.5
  // (twice smaller) before 1.5.
  EXPECT_EQ(run({arg("--diff"), arg("--sort"), arg("size"), old_path, new_path}), kExitDiffers);
  // An instance with several kinds is listed once: g stands among the moves by its distance of 2,
  // and its turn of 90 degrees does not bring it ahead of d among the turns.
  EXPECT_EQ(change_lines(out_), (std::vector<std::string>{"moved 2 -> 2", "moved+rotated 6 -> 6",
                                                          "moved 0 -> 0", "rotated 3 -> 3", "rotated 1 -> 1",
                                                          "rescaled 4 -> 4", "rescaled 5 -> 5"}));
  EXPECT_EQ(run({arg("--diff"), arg("--sort"), arg("index"), old_path, new_path}), kExitDiffers);
  // The first line is enough to tell the orders apart, since sorting by size would start with
  // "moved 2 -> 2".
  EXPECT_EQ(change_lines(out_)[0], "moved 0 -> 0");
}

}  // namespace
}  // namespace orvane::dump
