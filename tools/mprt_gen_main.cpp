// mprt-gen: writes synthetic MPRT files for tests and benchmarks.
//
//   mprt-gen --count N [--seed S] [--files K] -o PATH
//
// With --files K, writes K files named after PATH with "_00000", "_00001"...
// before the extension, file i drawn from seed S + i.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mprt_generator.hpp"
#include "parse_number.hpp"
#include "skald/native_text.hpp"
#include "skald/process_arguments.hpp"

namespace {

using orvane::parse_number;

int usage() {
  std::fputs("usage: mprt-gen --count N [--seed S] [--files K] -o PATH\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments as the system holds them, so that a path keeps every
  // character on Windows too; options and numbers are ASCII.
  const std::vector<skald::NativeString> arguments = skald::process_arguments(argc, argv);
  std::optional<std::uint32_t> count;
  std::uint64_t seed = 1;
  std::uint32_t files = 1;
  std::optional<std::filesystem::path> output;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string arg = skald::native_to_utf8(arguments[i]);
    if (i + 1 >= arguments.size()) return usage();
    const skald::NativeString& native_value = arguments[++i];
    const std::string value = skald::native_to_utf8(native_value);
    if (arg == "--count") {
      count = parse_number<std::uint32_t>(value);
      if (!count) return usage();
    } else if (arg == "--seed") {
      auto parsed = parse_number<std::uint64_t>(value);
      if (!parsed) return usage();
      seed = *parsed;
    } else if (arg == "--files") {
      auto parsed = parse_number<std::uint32_t>(value);
      if (!parsed || *parsed == 0) return usage();
      files = *parsed;
    } else if (arg == "-o") {
      output = std::filesystem::path(native_value);
    } else {
      return usage();
    }
  }
  if (!count || !output) return usage();

  std::uint64_t total = 0;
  for (std::uint32_t k = 0; k < files; ++k) {
    std::filesystem::path path = *output;
    if (files > 1) {
      char index[16];
      std::snprintf(index, sizeof index, "_%05u", k);
      std::filesystem::path name = output->stem();
      name += index;
      name += output->extension();
      path.replace_filename(name);
    }
    auto written = orvane::write_generated_mprt(path, seed + k, *count);
    if (!written) {
      std::fprintf(stderr, "mprt-gen: %s: %s\n", skald::native_to_utf8(path.native()).c_str(),
                   written.error().message().c_str());
      return 1;
    }
    total += *written;
  }
  std::printf("%u file(s), %u entries each, %llu bytes\n", files, *count,
              static_cast<unsigned long long>(total));
  return 0;
}
