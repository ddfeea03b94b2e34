// vorn-dump --check as a whole: both forms, the exit status, an MPRT file
// against its conversion, --models, unreadable files and the command line.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "convert.hpp"
#include "dump_format.hpp"
#include "dump_run_test_fixture.hpp"
#include "mprt_builder.hpp"
#include "vorn_dump.hpp"

namespace orvane::dump {
namespace {

namespace fs = std::filesystem;
using testing_support::RawEntry;

// Native path strings are wide on Windows, so the literals go through fs::path.
skald::NativeString arg(const char* text) { return fs::path(text).native(); }

class VornDumpCheck : public DumpRunTest {
 protected:
  // Returns the path of the written file, ready to be passed as an argument.
  skald::NativeString write_mprt(const std::string& name, const std::vector<RawEntry>& entries) {
    return write_bytes(name, testing_support::mprt_bytes(entries));
  }
  // Reports name files in UTF-8, so expected texts need the path in that form.
  std::string shown(const skald::NativeString& path) { return skald::native_to_utf8(path); }
  // Writes an empty file at `relative` under the scratch folder.
  void touch(const std::string& relative) {
    // The parent folders have to exist before the file can be written. An empty file will do, as
    // the --models lookups here go by path and not by content.
    fs::create_directories((dir_ / relative).parent_path());
    testing_support::write_file(dir_ / relative, "");
  }
};

// Built from its bits because the text form prints them, as nan(0x7fc00000).
const float kNaN = std::bit_cast<float>(0x7FC00000u);

// Each entry is a name, a position, three rotation angles and a scale, with a scale of 1 when left
// out. Entries 0 and 1 are the copies, 2 differs from them in letter case, 3 has the NaN, 4 the
// zero scale and 5 an invisible character in its name.
const std::vector<RawEntry> kBroken = {
    {"rock", 1, 2, 3},       {"rock", 1, 2, 3},                                     // a copy
    {"Rock", 5, 0, 0},       {"tree", kNaN, 0, 0}, {"crate", 0, 0, 1, 0, 0, 0, 0},  // a scale of zero
    {"lamp\u200b", 2, 0, 0},
};

TEST_F(VornDumpCheck, TextFormSummarisesThenListsEachFinding) {
  const skald::NativeString level = write_mprt("level.mprt", kBroken);
  // The file itself is read without trouble; the findings alone give this status.
  EXPECT_EQ(run({arg("--check"), level}), kExitDiffers) << err_;
  // Six problems from five kinds, because a case conflict is reported once for each spelling: 1 +
  // 1 + 1 + 2 + 1. "rock" counts 2 instances and "Rock" 1.
  EXPECT_EQ(out_,
            shown(level) +
                ": MPRT file, 6 instances, 6 problems\n"
                "  1 not-finite: a position, rotation or scale that is not a finite number\n"
                "  1 zero-scale: a scale of zero\n"
                "  1 duplicate: exact copies at one place\n"
                "  2 case-conflict: model paths that differ only in letter case, one file on Windows\n"
                "  1 hidden-characters: invisible, direction-changing or control characters in a model "
                "path\n"
                "\n"
                "not-finite 3 \"tree/tree_LOD0.vorn\": position (nan(0x7fc00000), 0, 0)\n"
                "zero-scale 4 \"crate/crate_LOD0.vorn\": scale (0, 0, 0)\n"
                "duplicate 0,1 \"rock/rock_LOD0.vorn\": position (1, 2, 3), rotation (0, 0, 0, 1), scale "
                "(1, 1, 1)\n"
                "case-conflict 0 \"rock/rock_LOD0.vorn\": 2 instances, also \"Rock/Rock_LOD0.vorn\"\n"
                "case-conflict 2 \"Rock/Rock_LOD0.vorn\": 1 instance, also \"rock/rock_LOD0.vorn\"\n"
                "hidden-characters 5 \"lamp\\u200b/lamp\\u200b_LOD0.vorn\": 1 instance\n");
  // Findings belong to the report, so nothing may show up as an error.
  EXPECT_EQ(err_, "");
}

TEST_F(VornDumpCheck, JsonFormHoldsEveryFindingAsAnObject) {
  // The scale of -2 applies to all three axes, so it is negative but not non-uniform. The two
  // "a\b" entries are one duplicate group, and their shared path is one backslash finding with 2
  // instances.
  const skald::NativeString level =
      write_mprt("level.mprt", {{"rock", 1, 0, 0, 0, 0, 0, -2}, {"a\\b", 0, 0, 0}, {"a\\b", 0, 0, 0}});
  EXPECT_EQ(run({arg("--check"), arg("--json"), level}), kExitDiffers) << err_;
  // Compared in full, so the order of the keys and the kinds at 0 are fixed too. The box spans x
  // from 0 to 1 because only the rock is off the origin.
  EXPECT_EQ(
      out_,
      R"({"path":)" + json_string(shown(level)) +
          R"(,"format":"mprt","instances":3,"problems":3,"box":[[0,1],[0,0],[0,0]],"summary":{)"
          R"("not-finite":0,"zero-scale":0,"negative-scale":1,"non-uniform-scale":0,"rotation-not-unit":0,)"
          R"("outlier":0,"duplicate":1,"stacked":0,"case-conflict":0,"hidden-characters":0,"backslash":1,)"
          R"("parent-step":0,"absolute-path":0,"drive-letter":0,"empty-name":0,"missing-model":0,"model-case":0},)"
          R"("findings":[)"
          R"({"kind":"negative-scale","indices":[0],"model_path":"rock/rock_LOD0.vorn","values":{"scale":[-2,-2,-2]}},)"
          R"({"kind":"duplicate","indices":[1,2],"model_path":"a\\b/a\\b_LOD0.vorn","values":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}},)"
          R"({"kind":"backslash","indices":[1],"model_path":"a\\b/a\\b_LOD0.vorn","values":{"instances":2}}]})"
          "\n");
}

TEST_F(VornDumpCheck, ACleanLevelIsExitZeroInBothForms) {
  // The quarter turn in the second entry checks that a rotation made from angles does not count as
  // not of unit length.
  const skald::NativeString level =
      write_mprt("clean.mprt", {{"rock", 1, 2, 3}, {"tree", 4, 0, 0, 0, 90, 0}});
  EXPECT_EQ(run({arg("--check"), level}), kExitSuccess) << err_;
  EXPECT_EQ(out_, shown(level) + ": MPRT file, 2 instances, no problems\n");
  // Naming the file twice shows that each file gets a line of its own, with nothing between or
  // around the objects.
  EXPECT_EQ(run({arg("--check"), arg("--json"), level, level}), kExitSuccess);
  // Includes the newline, so the comparison with two copies of it below covers all of the output.
  const std::string line = out_.substr(0, out_.find('\n') + 1);
  EXPECT_NE(line.find(R"("problems":0,)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("findings":[]})"), std::string::npos) << line;
  EXPECT_EQ(out_, line + line);
}

TEST_F(VornDumpCheck, AnMprtFileAndItsConversionGiveTheSameFindings) {
  std::vector<RawEntry> entries = kBroken;
  // Values a conversion could easily alter: NaN, minus zero, the smallest positive float, and
  // angles that are huge or beyond a full turn. The entry is added twice to make a second pair of
  // copies.
  entries.push_back({"odd", kNaN, -0.0f, 1e-45f, kNaN, 1e30f, -720, -0.0f});
  entries.push_back({"odd", kNaN, -0.0f, 1e-45f, kNaN, 1e30f, -720, -0.0f});
  // Half a unit in x from the rocks at (1, 2, 3), so within the stack distance of 1 given below
  // but not an exact copy.
  entries.push_back({"rock", 1.5f, 2, 3, 0, 360, 0});
  // An empty name has to come through the conversion as the same finding as well.
  entries.push_back({"", 0, 0, 0});
  const skald::NativeString mprt = write_mprt("level.mprt", entries);
  // Without the converted file there is nothing to compare, so the test stops here.
  ASSERT_TRUE(convert_mprt_file(mprt));
  const auto output = mprt_output_path(mprt);
  ASSERT_TRUE(output);
  const skald::NativeString vorn = output->native();
  for (bool json : {false, true}) {
    // Both runs share these options; only the last argument, the file, is swapped between them.
    std::vector<skald::NativeString> arguments{arg("--check"), arg("--stack-distance"), arg("1")};
    if (json) arguments.push_back(arg("--json"));
    arguments.push_back(mprt);
    EXPECT_EQ(run(arguments), kExitDiffers);
    // Copied because the next run replaces out_.
    const std::string of_mprt = out_;
    arguments.back() = vorn;
    EXPECT_EQ(run(arguments), kExitDiffers);
    // All but the header, the file's name and format.
    const std::size_t mprt_rest = json ? of_mprt.find(R"(,"instances")") : of_mprt.find(" instances,");
    // Each output is cut at its own position, since the two paths and format names differ in
    // length.
    const std::size_t vorn_rest = json ? out_.find(R"(,"instances")") : out_.find(" instances,");
    EXPECT_EQ(out_.substr(vorn_rest), of_mprt.substr(mprt_rest));
    // Guards against two reports that agree only because no stack was found. This tells in the
    // text form, which names only the kinds found; the JSON summary names them all.
    EXPECT_NE(of_mprt.find("stacked"), std::string::npos);
  }
}

TEST_F(VornDumpCheck, ModelsAreLookedUpUnderAFolder) {
  touch("models/rock/rock_LOD0.vorn");
  // Differs from the level's "tree" only in the case of the folder, which has to give model-case
  // and not missing-model.
  touch("models/Tree/tree_LOD0.vorn");
  // The index in each finding is the first instance using the model: 3 for the cart, 1 for the
  // tree, which is used twice.
  const skald::NativeString level = write_mprt("level.mprt", {{"rock", 0, 0, 0},
                                                              {"tree", 1, 0, 0},
                                                              {"tree", 2, 0, 0},
                                                              {"cart", 3, 0, 0},
                                                              {"../models/rock/rock", 4, 0, 0}});
  EXPECT_EQ(run({arg("--check"), arg("--models"), (dir_ / "models").native(), level}), kExitDiffers) << err_;
  // The path with a ".." step is not looked up: it is a finding of its own.
  EXPECT_NE(out_.find("\nmissing-model 3 \"cart/cart_LOD0.vorn\": 1 instance\n"
                      "model-case 1 \"tree/tree_LOD0.vorn\": 2 instances, found \"Tree/tree_LOD0.vorn\"\n"),
            std::string::npos)
      << out_;
  // Instance 4 would lead back to an existing file if its path were followed, so only its own kind
  // of finding may name it.
  EXPECT_EQ(out_.find("missing-model 4"), std::string::npos) << out_;
  // The count confirms that the cart is the only model reported as missing.
  EXPECT_NE(out_.find("\n  1 missing-model: a model file missing\n"), std::string::npos) << out_;

  touch("models/cart/cart_LOD0.vorn");
  // Where letter case matters this makes a second folder beside "Tree", and the exact spelling
  // then exists.
  touch("models/tree/tree_LOD0.vorn");
  // Positions left out are 0, so the three stand at x 0, 1 and 2 and no other finding can affect
  // the status.
  const skald::NativeString present = write_mprt("present.mprt", {{"rock"}, {"tree", 1}, {"cart", 2}});
  const int status = run({arg("--check"), arg("--models"), (dir_ / "models").native(), present});
  // Where letter case does not matter, "Tree" and "tree" are one folder, and
  // the tree is there only as "Tree".
  if (fs::exists(dir_ / "models" / "TREE")) {
    EXPECT_EQ(status, kExitDiffers);
    EXPECT_NE(out_.find("model-case 1 \"tree/tree_LOD0.vorn\": 1 instance, found \"Tree/tree_LOD0.vorn\"\n"),
              std::string::npos)
        << out_;
  } else {
    EXPECT_EQ(status, kExitSuccess) << out_;
  }

  // A folder that cannot be read is trouble and not a level full of missing models, so there is no
  // report at all.
  EXPECT_EQ(run({arg("--check"), arg("--models"), (dir_ / "nothing").native(), present}), kExitDiffTrouble);
  EXPECT_TRUE(err_.starts_with("vorn-dump: " + shown((dir_ / "nothing").native()) + ": ")) << err_;
  EXPECT_EQ(out_, "");
}

TEST_F(VornDumpCheck, UnreadableFilesGiveTheirErrorLinesAndNoReport) {
  const skald::NativeString good = write_mprt("good.mprt", kBroken);
  // The length is given because the zero bytes would otherwise end the string early.
  const skald::NativeString bad = write_bytes("bad.vorn", std::string("vorn\2\0\0\0\0\0\0\0\0\0\0\0", 16));
  testing_support::Bytes cut = testing_support::mprt_bytes({{"rock"}});
  // Cuts a valid file down to its first 16 bytes, so the reading fails partway.
  cut.resize(16);
  const skald::NativeString truncated = write_bytes("short.mprt", cut);
  for (const skald::NativeString& file : {bad, truncated}) {
    // A plain dump of the same file supplies the expected error, so the test does not depend on
    // its wording.
    run({file});
    const std::string message = err_;
    // An empty message would let the comparisons below pass without proving anything.
    ASSERT_NE(message, "");
    EXPECT_EQ(run({arg("--check"), file}), kExitDiffTrouble);
    EXPECT_EQ(out_, "");
    // The check must report an unreadable file just as the plain dump does.
    EXPECT_EQ(err_, message);
    EXPECT_EQ(run({arg("--check"), arg("--json"), file}), kExitDiffTrouble);
    EXPECT_EQ(out_, "");
  }
  // The others are still checked, and trouble outweighs findings.
  EXPECT_EQ(run({arg("--check"), bad, good}), kExitDiffTrouble);
  // The output starts with the good file's report although the bad file came first, so the bad one
  // left nothing there.
  EXPECT_TRUE(out_.starts_with(shown(good) + ": MPRT file, 6 instances, 6 problems\n")) << out_;
}

TEST_F(VornDumpCheck, CommandLine) {
  // Follows each usage error; as err_ is compared whole, a second message would fail the test.
  const std::string more = "\nTry 'vorn-dump --help' for more information.\n";
  // The refused distances cover zero, trailing characters, infinity and 1e-46, which is below the
  // smallest positive float of about 1.4e-45 and would become 0. The others cover a missing value,
  // options that need --check, modes that exclude each other and a missing file name.
  const struct {
    std::vector<const char*> arguments;
    std::string error;
  } cases[] = {
      {{"--check", "--stack-distance", "0", "a.vorn"},
       "--stack-distance takes a number from 1e-45 up, not '0'"},
      {{"--check", "--stack-distance", "1x", "a.vorn"},
       "--stack-distance takes a number from 1e-45 up, not '1x'"},
      {{"--check", "--stack-distance", "inf", "a.vorn"},
       "--stack-distance takes a number from 1e-45 up, not 'inf'"},
      {{"--check", "--stack-distance", "1e-46", "a.vorn"},
       "--stack-distance takes a number from 1e-45 up, not '1e-46'"},
      {{"--check", "a.vorn", "--models"}, "--models needs a value"},
      {{"--stack-distance", "2", "a.vorn"}, "--stack-distance needs --check"},
      {{"--models", "dir", "a.vorn"}, "--models needs --check"},
      {{"--check", "--html", "a.vorn"}, "--check and --html cannot be combined"},
      {{"--check", "--diff", "a.vorn", "b.vorn"}, "--check and --diff cannot be combined"},
      {{"--check"}, "no file given"},
  };
  for (const auto& c : cases) {
    std::vector<skald::NativeString> arguments;
    for (const char* text : c.arguments) arguments.push_back(arg(text));
    // The named files are never created, so a usage status with exactly the expected message shows
    // that the arguments are judged first.
    EXPECT_EQ(run(arguments), kExitUsage);
    EXPECT_EQ(err_, "vorn-dump: " + c.error + more);
    EXPECT_EQ(out_, "");
  }
}

}  // namespace
}  // namespace orvane::dump
