// What a path leads to, for the tests that a batch makes before it
// converts (a folder? an input that is also an output?).
#pragma once

#include <filesystem>

#include "skald/file_identity.hpp"
#include "skald/io_error.hpp"

namespace skald {

// What a path leads to, links followed.
struct FoundFile {
  FileIdentity identity;
  bool directory = false;
};

// Looks at the file that `path` leads to, links followed, in one step:
// fails where there is none (missing, a dangling link, no permission).
IoResult<FoundFile> find_file(const std::filesystem::path& path);

}  // namespace skald
