// The temporary files that exist on disk under a name while their content
// is incomplete, so that a process ended by a signal or a console event can
// remove them on its way out (remove_unfinished_files in skald/unfinished_files.hpp).
#pragma once

#include <filesystem>

namespace skald::detail {

// Records `path` for removal: a slot to hand to forget_unfinished, or -1
// when every slot is taken (the file is then not removed on interruption).
int remember_unfinished(const std::filesystem::path& path);

// Drops the record in `slot` (-1 is ignored). The file itself stays.
void forget_unfinished(int slot) noexcept;

}  // namespace skald::detail
