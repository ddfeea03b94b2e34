// Writing UTF-8 text to the process's standard output and standard error.
// POSIX writes the bytes; Windows writes a console through WriteConsoleW,
// so that the text shows as it is whatever the console's code page, and
// redirected output as the UTF-8 bytes.
#pragma once

#include <string_view>

namespace orvane::dump {

// Writes all of `text`, retrying short writes. False when the stream refuses
// it (a closed pipe, a full disk).
bool write_standard_output(std::string_view text);
bool write_standard_error(std::string_view text);

}  // namespace orvane::dump
