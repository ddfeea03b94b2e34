// The files that no output may be written over.
#pragma once

#include <optional>
#include <span>

#include "skald/file_identity.hpp"

namespace skald {

// Files that must never be written (the inputs being converted): a batch's
// list, sorted ascending so that each output is looked up in it at once,
// and one more (the file just read), kept apart so that the list is never
// copied.
struct UntouchableFiles {
  std::span<const FileIdentity> sorted = {};
  std::optional<FileIdentity> also = std::nullopt;

  bool contains(const FileIdentity& file) const;
};

}  // namespace skald
