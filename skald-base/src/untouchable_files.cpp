#include "skald/untouchable_files.hpp"

#include <algorithm>

namespace skald {

bool UntouchableFiles::contains(const FileIdentity& file) const {
  return file == also || std::ranges::binary_search(sorted, file);
}

}  // namespace skald
