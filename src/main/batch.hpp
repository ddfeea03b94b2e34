// The batch: from the free arguments to the summary line.
#pragma once

#include <chrono>
#include <span>

#include "native_text.hpp"

namespace orvane {

// Prints the count of `arguments`, selects the MPRT files among them (not a
// directory, links followed; file name extension exactly "mprt"), prints how
// many it found, converts each in command-line order with a progress line
// and, when its conversion fails, a failure line naming it, and ends with the
// time elapsed since `start_time`. Duplicates are converted again; no failure
// stops the batch. Requires: `arguments` not empty.
void run_batch(std::span<const NativeString> arguments, std::chrono::steady_clock::time_point start_time);

}  // namespace orvane
