// The temporary files that an interruption leaves, and their removal.
#pragma once

namespace skald {

// Removes every temporary file that an uncommitted ReplacementFile has on
// disk under a name, for a process that is about to end by a signal or a
// console event (their commits then fail). Async-signal-safe.
void remove_unfinished_files() noexcept;

}  // namespace skald
