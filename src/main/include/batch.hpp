// The batch: from the free arguments to the summary line.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>

#include "skald/console.hpp"
#include "skald/file_identity.hpp"
#include "skald/file_system.hpp"
#include "skald/folder_syncs.hpp"
#include "skald/io_error.hpp"
#include "skald/native_text.hpp"

namespace orvane {

// Converts one selected file, which must not write over any of `inputs`
// (every selected file), and hands the folder of a new name to
// `folder_syncs`: convert_mprt_file in the program, a stand-in in tests.
using ConvertFile = std::function<skald::IoResult<void>(const std::filesystem::path& input,
                                                        std::span<const skald::FileIdentity> inputs,
                                                        skald::FolderSyncs* folder_syncs)>;

// The program's conversion: convert_mprt_file with every step on `files`,
// which must outlive the function returned.
ConvertFile converting_on(skald::FileSystem& files);

// Prints the count of `arguments` on `console`, selects the MPRT files among
// them (not a directory, links followed; file name extension exactly
// "mprt"), prints how many it found, hands each to `convert` in command-line
// order after its progress line and, when that fails, prints a failure line
// naming it (and, when the failure left an earlier output written in place
// incomplete, a line saying so). Then it syncs each folder that received a
// new name, once, so that the batch's outputs survive a power cut once it
// has returned (a line names each folder whose sync failed), and ends with
// the time elapsed since `start_time`. Duplicates are converted again; no
// failure stops the batch. Requires: `arguments` not empty.
void run_batch(std::span<const skald::NativeString> arguments,
               std::chrono::steady_clock::time_point start_time, skald::Console& console,
               const ConvertFile& convert);

}  // namespace orvane
