// Model files looked up under a folder as a game on any system would find
// them: by the exact letter case, or, as Windows does, in any case.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::dump {

struct ModelFile {
  enum class State { present, other_case, missing };
  State state;
  std::string found;  // other_case: the path as it stands in the folder
};

// Looks up model paths (UTF-8, steps split at '/') under one folder. Each
// folder on the way is listed once, so a level's thousands of models cost
// one listing of each folder they name. A folder that cannot be listed holds
// nothing.
class ModelFiles {
 public:
  explicit ModelFiles(std::filesystem::path root) : root_(std::move(root)) {}

  // Where `path` stands: a file (not a folder) of exactly that path; one
  // whose steps match only when letter case is ignored, which Windows finds
  // and Linux does not; or none.
  ModelFile look_up(std::string_view path);

 private:
  struct Listing {
    std::vector<std::string> names;                    // sorted
    std::vector<bool> folders;                         // of each name
    std::map<std::string, std::size_t> by_lower_case;  // filled when first needed
    bool lowered = false;
  };
  // The listing of the folder `relative` under the root (its steps as they
  // stand there, joined by '/').
  Listing& listing(const std::string& relative);

  std::filesystem::path root_;
  std::map<std::string, Listing> listings_;
};

}  // namespace orvane::dump
