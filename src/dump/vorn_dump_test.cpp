/*
 * Runs vorn-dump on files made in the fixture's directory and compares standard output, standard
 * error and exit status with expected text. Scenes are built as node trees and written through
 * skald::VornFile, or given as raw bytes where a header has to be cut short or wrong. The
 * fixture's run() leaves the captured text in out_ and err_, which the checks read before the next
 * run replaces it.
 */
#include "vorn_dump.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dump_format.hpp"
#include "dump_run_test_fixture.hpp"
#include "mprt_builder.hpp"
#include "skald/vorn_file.hpp"
#include "skald/vorn_node.hpp"

namespace orvane::dump {
namespace {

namespace fs = std::filesystem;

class VornDump : public DumpRunTest {
 protected:
  // The converted form of the one-entry MPRT example: rock at (1, 2, 3),
  // turned 90 degrees about X, scale 2.
  skald::NativeString write_rock_scene(const std::string& name) {
    // The hashes expected by the tests depend on the order in which nodes are made: root ends in
    // 4546, inst in 4547 and file in 4548. A node added earlier shifts the later ones.
    skald::VornNode root = skald::VornNode::make_root();
    skald::VornNode& inst = root.add_child(skald::VornNodeId::inst);
    inst.add_property(skald::VornPropertyType::v3, "p").append(skald::VornVec3{1, 2, 3});
    // Quaternion with x first and w last: half of 90 degrees is 45, and sin 45 = cos 45 =
    // 0.70710677.
    inst.add_property(skald::VornPropertyType::v4, "r")
        .append(skald::VornVec4{0.70710677f, 0, 0, 0.70710677f});
    inst.add_property(skald::VornPropertyType::v3, "s").append(skald::VornVec3{2, 2, 2});
    skald::VornNode& file = inst.add_child(skald::VornNodeId::file);
    file.add_property(skald::VornPropertyType::s, "p").append(std::string("rock/rock_LOD0.vorn"));
    // The reference has to equal the hash of the file node, so that node is made first. The dump
    // still shows rf ahead of it, since properties are printed before children.
    inst.add_property(skald::VornPropertyType::l, "rf").append(file.hash());
    auto& many = inst.add_property(skald::VornPropertyType::h, "many");
    many.append(std::uint16_t{1});
    many.append(std::uint16_t{2});
    inst.add_property(skald::VornPropertyType::f, "");
    skald::VornFile document;
    document.add_root(std::move(root));
    const fs::path path = dir_ / name;
    EXPECT_TRUE(document.write(path));
    return path.native();
  }

  std::string shown(const skald::NativeString& path) { return skald::native_to_utf8(path); }
};

skald::NativeString native(const char* text) { return fs::path(text).native(); }

// A count in brackets appears when a property does not hold exactly one value: h[2] for two, f[0]
// for none. Each level indents by two spaces, so file at depth 2 starts after four.
TEST_F(VornDump, TextFormShowsTheTree) {
  const skald::NativeString path = write_rock_scene("rock.vorn");
  EXPECT_EQ(run({path}), kExitSuccess) << err_;
  EXPECT_EQ(out_, shown(path) +
                      ": Vorn file, 1 root\n"
                      "root 0x534F54414B4C4546\n"
                      "  inst 0x534F54414B4C4547\n"
                      "    \"p\" v3 = (1, 2, 3)\n"
                      "    \"r\" v4 = (0.70710677, 0, 0, 0.70710677)\n"
                      "    \"s\" v3 = (2, 2, 2)\n"
                      "    \"rf\" l = 0x534F54414B4C4548\n"
                      "    \"many\" h[2] = 1, 2\n"
                      "    \"\" f[0]\n"
                      "    file 0x534F54414B4C4548\n"
                      "      \"p\" s = \"rock/rock_LOD0.vorn\"\n");
  EXPECT_EQ(err_, "");
}

TEST_F(VornDump, JsonFormIsOneLinePerFile) {
  const skald::NativeString path = write_rock_scene("rock.vorn");
  // The same path given twice must give the same line twice, with no merging and no enclosing
  // array.
  EXPECT_EQ(run({native("--json"), path, path}), kExitSuccess) << err_;
  const std::string line =
      "{\"path\":" + json_string(shown(path)) +
      ",\"format\":\"vorn\",\"version\":1,\"roots\":[{\"id\":\"root\",\"hash\":\"0x534F54414B4C4546\","
      "\"properties\":[],\"children\":[{\"id\":\"inst\",\"hash\":\"0x534F54414B4C4547\",\"properties\":["
      "{\"name\":\"p\",\"type\":\"v3\",\"values\":[[1,2,3]]},"
      "{\"name\":\"r\",\"type\":\"v4\",\"values\":[[0.70710677,0,0,0.70710677]]},"
      "{\"name\":\"s\",\"type\":\"v3\",\"values\":[[2,2,2]]},"
      "{\"name\":\"rf\",\"type\":\"l\",\"values\":[\"0x534F54414B4C4548\"]},"
      "{\"name\":\"many\",\"type\":\"h\",\"values\":[1,2]},"
      "{\"name\":\"\",\"type\":\"f\",\"values\":[]}],"
      "\"children\":[{\"id\":\"file\",\"hash\":\"0x534F54414B4C4548\",\"properties\":["
      "{\"name\":\"p\",\"type\":\"s\",\"values\":[\"rock/rock_LOD0.vorn\"]}],\"children\":[]}]}]}]}\n";
  EXPECT_EQ(out_, line + line);
}

// The entry holds a short name, angles in degrees and one scale. Conversion makes rock into
// rock/rock_LOD0.vorn, 90 degrees about X into a quaternion and scale 2 into (2, 2, 2).
TEST_F(VornDump, MprtFilesShowTheEntriesAsConverted) {
  const skald::NativeString path =
      write_bytes("rock.mprt", testing_support::mprt_bytes({{"rock", 1, 2, 3, 90, 0, 0, 2}}));
  EXPECT_EQ(run({path}), kExitSuccess) << err_;
  EXPECT_EQ(out_, shown(path) +
                      ": MPRT file, 1 entry\n"
                      "entry 0 \"rock/rock_LOD0.vorn\"\n"
                      "  position (1, 2, 3)\n"
                      "  rotation (0.70710677, 0, 0, 0.70710677)\n"
                      "  scale (2, 2, 2)\n");
}

TEST_F(VornDump, BadFilesGiveOneErrorLineAndTheOthersAreStillShown) {
  const skald::NativeString good = write_rock_scene("good.vorn");
  // The explicit length keeps the zero bytes, at which a plain literal would end. The 16-byte
  // header is complete, so the error is about the version at offset 4 and not about a short file.
  const skald::NativeString bad = write_bytes("bad.vorn", std::string("vorn\2\0\0\0\0\0\0\0\0\0\0\0", 16));
  // A name that would retitle the terminal if it were printed as it is.
  const skald::NativeString hostile = (dir_ / "missing \x1B]0;owned\x07.vorn").native();
  EXPECT_EQ(run({bad, good, hostile}), kExitFailure);
  // With no newline, find gives npos and npos + 1 wraps to 0, so an empty string is compared and
  // the check fails.
  EXPECT_EQ(out_.substr(0, out_.find('\n') + 1), shown(good) + ": Vorn file, 1 root\n");
  EXPECT_EQ(err_.substr(0, err_.find('\n') + 1),
            "vorn-dump: " + shown(bad) +
                ": not a valid Vorn file: offset 0x4: version 2 is not supported (only version 1 is)\n");
  EXPECT_NE(err_.find("missing \\u001b]0;owned\\u0007.vorn: "), std::string::npos) << err_;
  EXPECT_EQ(err_.find('\x1B'), std::string::npos);
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 2);
}

TEST_F(VornDump, AFileItCannotReadIsNamedForWhatItIs) {
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    std::string line;  // on standard error, after "vorn-dump: NAME: "; or the first line of the dump
  };
  const std::string mprt(testing_support::as_chars(testing_support::mprt_bytes({{"rock", 1, 2, 3}})));
  // With no bytes to go by, the name decides which format the message speaks of: empty.mprt is
  // called an MPRT file, empty.txt neither kind. Unknown content is quoted up to its eighth byte,
  // as in "Build th".
  const Case cases[] = {
      {"readme.mprt", "Build the level first.\n", kExitFailure,
       "not an MPRT or Vorn file: it starts with \"Build th\""},
      {"empty.mprt", "", kExitFailure,
       "not a valid MPRT file: the file is empty, shorter than the 12-byte header"},
      {"five.mprt", std::string("mprt\1", 5), kExitFailure,
       "not a valid MPRT file: the file ends after 5 bytes, inside the 12-byte header"},
      {"empty.vorn", "", kExitFailure,
       "not a valid Vorn file: the file is empty, shorter than the 16-byte header"},
      {"cut.vorn", "vorn\1", kExitFailure,
       "not a valid Vorn file: the file ends after 5 bytes, inside the 16-byte header"},
      {"empty.txt", "", kExitFailure, "not an MPRT or Vorn file: it is empty"},
      // The bytes decide over the name.
      {"level.vorn", mprt, kExitSuccess, "level.vorn: MPRT file, 1 entry"},
      {"binary.vorn", std::string("\x89PNG\r\n\x1A\n\0\0", 10), kExitFailure,
       "not an MPRT or Vorn file: it starts with \"\\x89PNG\\r\\n\\u001a\\n\""},
  };
  // The working directory belongs to the whole process, so it is saved here and restored after the
  // loop. The checks in between are EXPECT ones, which do not return early and skip that step.
  const fs::path here = fs::current_path();
  fs::current_path(dir_);
  for (const Case& c : cases) {
    write_bytes(c.name, c.bytes);
    EXPECT_EQ(run({native(c.name)}), c.status) << c.name;
    if (c.status == kExitSuccess) {
      EXPECT_EQ(out_.substr(0, out_.find('\n')), c.line);
      EXPECT_EQ(err_, "");
    } else {
      EXPECT_EQ(err_, "vorn-dump: " + std::string(c.name) + ": " + c.line + "\n");
      EXPECT_EQ(out_, "");
    }
  }
  fs::current_path(here);
}

// The wording differs between systems, so the expected text comes from IoError for the same code.
TEST_F(VornDump, ASystemErrorSaysWhatWasBeingDoneInWords) {
  const skald::NativeString missing = (dir_ / "missing.mprt").native();
  EXPECT_EQ(run({missing}), kExitFailure);
  // 2 is ENOENT on POSIX and ERROR_FILE_NOT_FOUND on Windows.
  const std::string words = skald::IoError::system(2, {}).system_text();
  EXPECT_EQ(err_, "vorn-dump: " + shown(missing) + ": cannot open the file: " + words + "\n");
  EXPECT_EQ(err_.find('('), std::string::npos) << err_;
}

TEST_F(VornDump, DeepTreesStopIndentingAndNameTheirDepth) {
  skald::VornNode root = skald::VornNode::make_root();
  skald::VornNode* node = &root;
  // Each new node becomes the parent of the next, giving instances at depths 1 to 45. root is
  // moved into the document after the loop, because node points into its tree.
  for (int level = 0; level < 45; ++level) node = &node->add_child(skald::VornNodeId::inst);
  skald::VornFile document;
  document.add_root(std::move(root));
  const fs::path path = dir_ / "deep.vorn";
  ASSERT_TRUE(document.write(path));
  EXPECT_EQ(run({path.native()}), kExitSuccess) << err_;
  // Two spaces a level reach 80 at depth 40; from 41 on the indent stays and the depth is written
  // out. Hashes count up from the root, so depth 40 ends in 0x4546 + 40 = 0x456E.
  EXPECT_NE(out_.find("\n" + std::string(80, ' ') + "inst 0x534F54414B4C456E\n"), std::string::npos);
  EXPECT_NE(out_.find("\n" + std::string(80, ' ') + "[depth 41] inst 0x534F54414B4C456F\n"),
            std::string::npos);
  EXPECT_NE(out_.find("\n" + std::string(80, ' ') + "[depth 45] inst 0x534F54414B4C4573\n"),
            std::string::npos);
}

TEST_F(VornDump, CommandLine) {
  EXPECT_EQ(run({}), kExitUsage);
  EXPECT_EQ(err_, "vorn-dump: no file given\nTry 'vorn-dump --help' for more information.\n");
  // The unknown option ends the run before x.vorn is opened: that file does not exist, yet err_
  // holds just the option message.
  EXPECT_EQ(run({native("--jsn"), native("x.vorn")}), kExitUsage);
  EXPECT_EQ(err_, "vorn-dump: unknown option '--jsn'\nTry 'vorn-dump --help' for more information.\n");
  EXPECT_EQ(out_, "");

  EXPECT_EQ(run({native("--help")}), kExitSuccess);
  EXPECT_TRUE(out_.starts_with("Usage: vorn-dump [--json] [--] FILE...\n")) << out_;
  EXPECT_EQ(run({native("--version")}), kExitSuccess);
  EXPECT_EQ(out_, "vorn-dump (orvane) 1.0.0\n");

  // After "--", names that look like options are files.
  write_bytes("--json", std::string("vorn\1\0\0\0\0\0\0\0\0\0\0\0", 16));
  // A relative name is needed here, as a full path would not begin with dashes.
  const fs::path here = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(run({native("--"), native("--json")}), kExitSuccess) << err_;
  // A 16-byte header with version 1 and nothing after it is a valid file without roots.
  EXPECT_EQ(out_, "--json: Vorn file, 0 roots\n");
  fs::current_path(here);
}

}  // namespace
}  // namespace orvane::dump
