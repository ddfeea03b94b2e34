// Model files looked up under a folder: the same answers on a file system
// that tells letter case apart (Linux) and on one that does not (Windows,
// and wine, where these tests also run).
#include "model_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "file_contents.hpp"
#include "scratch_dir.hpp"
#include "skald/native_text.hpp"

namespace orvane::dump {
namespace {

namespace fs = std::filesystem;

fs::path utf8_path(std::string_view text) { return fs::path(skald::utf8_to_native(text)); }

TEST(ModelFiles, TellsPresentFromOtherCaseFromMissing) {
  testing_support::ScratchDir scratch;
  for (std::string_view file : {"rock/rock_LOD0.vorn", "Props/Barrel/barrel_LOD0.vorn", "tree/Tree_LOD0.vorn",
                                "Äpfel/äpfel_LOD0.vorn", "folder/inner/x"}) {
    fs::create_directories((scratch.path() / utf8_path(file)).parent_path());
    testing_support::write_file(scratch.path() / utf8_path(file), "");
  }
  ModelFiles files(scratch.path());
  struct Case {
    std::string_view path;
    ModelFile::State state;
    std::string_view found;
  };
  const Case cases[] = {
      {"rock/rock_LOD0.vorn", ModelFile::State::present, ""},
      {"Props/Barrel/barrel_LOD0.vorn", ModelFile::State::present, ""},
      {"props/barrel/barrel_LOD0.vorn", ModelFile::State::other_case, "Props/Barrel/barrel_LOD0.vorn"},
      {"tree/tree_LOD0.vorn", ModelFile::State::other_case, "tree/Tree_LOD0.vorn"},
      {"äpfel/äpfel_LOD0.vorn", ModelFile::State::other_case, "Äpfel/äpfel_LOD0.vorn"},
      {"cart/cart_LOD0.vorn", ModelFile::State::missing, ""},
      {"rock/rock_LOD1.vorn", ModelFile::State::missing, ""},
      {"rock", ModelFile::State::missing, ""},                   // a folder, not a file
      {"rock/rock_LOD0.vorn/x", ModelFile::State::missing, ""},  // a file, not a folder
      {"folder//inner/x", ModelFile::State::missing, ""},
      {"folder/./inner/x", ModelFile::State::missing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ModelFile file = files.look_up(c.path);
    EXPECT_EQ(file.state, c.state);
    EXPECT_EQ(file.found, c.found);
  }
}

TEST(ModelFiles, AFolderThatCannotBeListedHoldsNothing) {
  testing_support::ScratchDir scratch;
  ModelFiles files(scratch.path() / "absent");
  EXPECT_EQ(files.look_up("rock/rock_LOD0.vorn").state, ModelFile::State::missing);
}

}  // namespace
}  // namespace orvane::dump
