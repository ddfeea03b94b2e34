/*
 * Gives the benchmarks their inputs, built in layers: scene_tree reads through scene_input, which
 * takes its path from generated_input, which places the file in bench_dir. A caller can therefore
 * start at any layer. The directory and the table of paths are function-local statics, created on
 * first use and kept until the program ends.
 */
#include "bench_support.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <utility>

#include "convert.hpp"
#include "mprt_generator.hpp"
#include "mprt_reader.hpp"

namespace orvane::bench {

namespace {

// The benchmark directory; one made here is removed with everything in it
// when the program ends.
struct BenchDir {
  std::filesystem::path path;
  bool owned = false;
  BenchDir() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("ORVANE_BENCH_DIR"); env && *env) {
      path = env;
    } else {
      path = std::filesystem::temp_directory_path() / ("orvane-bench-" + std::to_string(::getpid()));
      owned = true;
    }
    std::filesystem::create_directories(path);
  }
  ~BenchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (owned) std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::filesystem::path& bench_dir() {
  static const BenchDir dir;
  return dir.path;
}

const std::filesystem::path& generated_input(std::uint32_t count) {
  static std::map<std::uint32_t, std::filesystem::path> files;
  // Only a count not seen before is inserted and written. Map nodes stay in place, so references
  // returned earlier remain valid as more counts are added.
  auto [it, inserted] = files.try_emplace(count);
  if (inserted) {
    it->second = bench_dir() / ("generated_" + std::to_string(count) + ".mprt");
    if (auto written = write_generated_mprt(it->second, 1, count); !written) {
      throw std::runtime_error("cannot write " + it->second.string() + ": " + written.error().message());
    }
  }
  return it->second;
}

MprtFile scene_input(std::uint32_t count) {
  auto file = read_mprt_file(generated_input(count));
  if (!file) throw std::runtime_error("cannot read the generated input: " + file.error().message());
  return std::move(*file);
}

skald::VornNode scene_tree(std::uint32_t count) { return build_mprt_scene(scene_input(count)); }

std::uint64_t peak_rss_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
}

}  // namespace orvane::bench
