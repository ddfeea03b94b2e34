// The vorn-dump program: shows what a Vorn scene file or an MPRT file holds.
//
//   vorn-dump [--json] [--] FILE...
//   vorn-dump --html [--] FILE
//   vorn-dump --html [--] OLD NEW
//   vorn-dump --diff [--json] [--] OLD NEW
//
// Each file is recognised by its first bytes, the magic "mprt" or "vorn"
// (file_format.hpp), and dumped in the text form
// (text_dump.hpp), with --json as one JSON line (json_dump.hpp), or with
// --html as one self-contained page that draws it (html_dump.hpp). A file
// that cannot be read, is neither format or is not valid gives one error
// line on standard error naming the file and the reason (what was being done
// and the system's words, or for Vorn files the byte offset); the other
// files are still dumped. --diff compares the instances of two files
// (instance_diff.hpp) and writes what changed (diff_text.hpp, diff_json.hpp);
// --html with two files writes the page of NEW marked with the changes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "dump_output.hpp"
#include "skald/file_identity.hpp"
#include "skald/native_text.hpp"

namespace orvane::dump {

// Exit statuses.
inline constexpr int kExitSuccess = 0;  // every file was dumped
inline constexpr int kExitFailure = 1;  // some file could not be, or the output failed
inline constexpr int kExitUsage = 2;    // the command line was wrong
// With --diff, as diff and cmp have them: 0 the maps do not differ, 1 they
// do, 2 a file could not be read or the command line was wrong.
inline constexpr int kExitDiffers = 1;
inline constexpr int kExitDiffTrouble = 2;

// Runs the program on `arguments` (without the program path), writing the
// dumps to `out` and the error lines to `err`. Returns the exit status.
// Both outputs are flushed before it returns.
int run_vorn_dump(const std::vector<skald::NativeString>& arguments, DumpOutput& out, DumpOutput& err);

// Writes to `out` the page that `vorn-dump --html FILE` writes for `file`.
// `opened` is set to the identity of the file as opened (nullopt for what has
// none) before the first byte goes to `out`. When the file cannot be read or
// is not valid, writes nothing and returns the reason as the error line
// words it (unescaped). Does not flush `out`.
std::expected<void, std::string> dump_html_page(const skald::NativeString& file, DumpOutput& out,
                                                std::optional<skald::FileIdentity>& opened);

}  // namespace orvane::dump
