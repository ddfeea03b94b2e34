#include "batch.hpp"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "directory_check.hpp"
#include "duration.hpp"
#include "path_names.hpp"
#include "skald/console.hpp"
#include "skald/found_file.hpp"

namespace orvane {
namespace {

using skald::ConsoleColor;
using skald::StyledSegment;

void print(skald::Console& console, std::string_view label, std::string text, ConsoleColor color) {
  const StyledSegment segment{std::move(text), std::nullopt, color};
  console.print_line(label, {&segment, 1}, true);
}

// Joins the pieces of a message. (Building it with operator+ on a literal
// and a temporary trips a false -Wrestrict in GCC 12.)
std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out.append(piece);
  return out;
}

}  // namespace

ConvertFile converting_on(skald::FileSystem& files) {
  return [&files](const std::filesystem::path& input, std::span<const skald::FileIdentity> inputs,
                  skald::FolderSyncs* folder_syncs) {
    return convert_mprt_file(input,
                             {.other_inputs = inputs, .folder_syncs = folder_syncs, .file_system = &files});
  };
}

void run_batch(std::span<const skald::NativeString> arguments,
               std::chrono::steady_clock::time_point start_time, skald::Console& console,
               const ConvertFile& convert) {
  print(console, "Converter",
        concat({"Received ", std::to_string(arguments.size()), " files/folders to convert"}),
        ConsoleColor::White);

  // No output may be written over an input of the batch. One without an
  // identity (missing, a pipe) is no file that an output could lead to.
  std::vector<const skald::NativeString*> selected;
  std::vector<skald::FileIdentity> inputs;
  for (const skald::NativeString& candidate : arguments) {
    if (!has_mprt_extension(skald::NativeStringView(candidate), native_path_style)) continue;
    const std::filesystem::path path(candidate);
    // One look finds the file and rules out a directory; where it cannot,
    // the directory check decides.
    auto found = skald::find_file(path);
    if ((!found || found->directory) && is_directory_candidate(path)) continue;
    selected.push_back(&candidate);
    if (found) inputs.push_back(found->identity);
  }
  print(console, "Converter", concat({"Found ", std::to_string(selected.size()), " MPRT files"}),
        ConsoleColor::White);
  std::ranges::sort(inputs);
  const auto repeated = std::ranges::unique(inputs);
  inputs.erase(repeated.begin(), repeated.end());

  skald::FolderSyncs folder_syncs;
  for (const skald::NativeString* file : selected) {
    {
      const StyledSegment progress[] = {
          {"\u2022 Converting ", std::nullopt, ConsoleColor::White},
          {concat({"\"", display_name(*file, native_path_style), "\""}), std::nullopt, ConsoleColor::Green},
      };
      console.print_line("Converter", progress, true);
    }
    // The error's kind and text are never shown: the file's name is enough.
    auto converted = convert(std::filesystem::path(*file), inputs, &folder_syncs);
    if (!converted) {
      print(console, "Error",
            concat({"\u2022 Failed to convert: \"", display_name(*file, native_path_style), "\""}),
            ConsoleColor::Red);
      const auto output = mprt_output_path(std::filesystem::path(*file));
      if (converted.error().earlier_file_incomplete && output) {
        print(console, "Error",
              concat({"\u2022 Earlier output now incomplete: \"",
                      display_name(output->native(), native_path_style), "\""}),
              ConsoleColor::Red);
      }
    }
  }

  for (const std::filesystem::path& folder : folder_syncs.sync_all()) {
    print(console, "Error",
          concat({"\u2022 Outputs not yet safe from a power cut in: \"",
                  display_name(folder.native(), native_path_style), "\""}),
          ConsoleColor::Red);
  }

  const auto elapsed = std::chrono::steady_clock::now() - start_time;
  const std::string duration = format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
  print(console, "Converter", concat({"Finished converting in ", duration}), ConsoleColor::White);
}

}  // namespace orvane
