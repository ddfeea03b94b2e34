// The vorn-dump program: shows what a Vorn scene file or an MPRT file holds.
//
//   vorn-dump [--json] [--] FILE...
//   vorn-dump --html [--] FILE
//
// Each file is recognised by its first four bytes ("mprt" for MPRT files,
// anything else is read as a Vorn file) and dumped in the text form
// (text_dump.hpp), with --json as one JSON line (json_dump.hpp), or with
// --html as one self-contained page that draws it (html_dump.hpp). A file
// that cannot be read or is not valid gives one error line on standard error
// naming the file and the reason (for Vorn files the byte offset); the other
// files are still dumped.
#pragma once

#include <vector>

#include "dump_output.hpp"
#include "skald/native_text.hpp"

namespace orvane::dump {

// Exit statuses.
inline constexpr int kExitSuccess = 0;  // every file was dumped
inline constexpr int kExitFailure = 1;  // some file could not be, or the output failed
inline constexpr int kExitUsage = 2;    // the command line was wrong

// Runs the program on `arguments` (without the program path), writing the
// dumps to `out` and the error lines to `err`. Returns the exit status.
// Both outputs are flushed before it returns.
int run_vorn_dump(const std::vector<skald::NativeString>& arguments, DumpOutput& out, DumpOutput& err);

}  // namespace orvane::dump
