// The platform's plain write to standard error, for the fatal stop.
#pragma once

#include <string_view>

namespace skald {

// Writes `bytes` to the standard error handle as they are, retrying short
// writes; errors are ignored, as is a process without standard error.
// Allocates nothing.
void write_standard_error(std::string_view bytes);

}  // namespace skald
