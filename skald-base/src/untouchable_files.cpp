#include "skald/untouchable_files.hpp"

#include <algorithm>

namespace skald {

bool UntouchableFiles::contains(const FileIdentity& file) const {
  // Not std::ranges::binary_search: mingw's LTO linker warns about a file
  // whose only shared symbol is that function object.
  return file == also || std::binary_search(sorted.begin(), sorted.end(), file);
}

}  // namespace skald
