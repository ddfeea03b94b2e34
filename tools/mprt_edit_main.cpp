// mprt-edit: writes an edited version of the map that mprt-gen writes, for
// testing and measuring vorn-dump --diff (mprt_editor.hpp).
//
//   mprt-edit --count N [--seed S] [--edited K] [--insert-top T] -o PATH
//
// Prints what was done as one JSON object, in vorn-dump --diff's words:
//   {"entries":1001000,"moved":...,"rotated":...,"rescaled":...,
//    "replaced":...,"added":...,"removed":...}
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mprt_editor.hpp"
#include "parse_number.hpp"
#include "skald/native_text.hpp"
#include "skald/process_arguments.hpp"

namespace {

int usage() {
  std::fputs("usage: mprt-edit --count N [--seed S] [--edited K] [--insert-top T] -o PATH\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments as the system holds them, so that a path keeps every
  // character on Windows too; options and numbers are ASCII.
  const std::vector<skald::NativeString> arguments = skald::process_arguments(argc, argv);
  orvane::MprtEditPlan plan;
  bool have_count = false;
  std::optional<std::filesystem::path> output;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string arg = skald::native_to_utf8(arguments[i]);
    if (i + 1 >= arguments.size()) return usage();
    const skald::NativeString& native_value = arguments[++i];
    const std::string value = skald::native_to_utf8(native_value);
    if (arg == "-o") {
      output = std::filesystem::path(native_value);
      continue;
    }
    if (arg == "--seed") {
      const auto seed = orvane::parse_number<std::uint64_t>(value);
      if (!seed) return usage();
      plan.seed = *seed;
      continue;
    }
    const auto number = orvane::parse_number<std::uint32_t>(value);
    if (!number) return usage();
    if (arg == "--count") {
      plan.count = *number;
      have_count = true;
    } else if (arg == "--edited") {
      plan.edited = *number;
    } else if (arg == "--insert-top") {
      plan.insert_top = *number;
    } else {
      return usage();
    }
  }
  if (!have_count || !output || plan.edited > plan.count) return usage();
  const auto counts = orvane::write_edited_mprt(*output, plan);
  if (!counts) {
    std::fprintf(stderr, "mprt-edit: %s: %s\n", skald::native_to_utf8(output->native()).c_str(),
                 counts.error().message().c_str());
    return 1;
  }
  const std::uint64_t entries = std::uint64_t{plan.count} + counts->added - counts->removed;
  std::printf(
      "{\"entries\":%llu,\"moved\":%u,\"rotated\":%u,\"rescaled\":%u,\"replaced\":%u,\"added\":%u,"
      "\"removed\":%u}\n",
      static_cast<unsigned long long>(entries), counts->moved, counts->rotated, counts->rescaled,
      counts->replaced, counts->added, counts->removed);
  return 0;
}
