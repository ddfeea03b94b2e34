// A fresh, empty folder for the running test, removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing_support {

class ScratchDir {
 public:
  // Creates <temporary folder>/orvane-<suite>.<case>-<random>: named after
  // the running test, so that one left behind by a killed run shows whose it
  // is, and made unique by the random part, so that the same case run by two
  // processes at once (two builds under `ctest -j`) never shares a folder.
  // Fails the test (and throws) when no folder can be made.
  ScratchDir();
  // Removes the folder and everything in it, read-only entries too.
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // The names of the entries in the folder itself (not below it), as UTF-8,
  // sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

}  // namespace orvane::testing_support
