#include <sys/stat.h>

#include "directory_check.hpp"

namespace orvane {

bool is_directory_candidate(const std::filesystem::path& path) {
  struct stat info{};
  // stat() follows links: a link to a directory is a directory, a dangling
  // link is not.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace orvane
