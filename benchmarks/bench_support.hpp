// Shared pieces of the benchmarks: generated inputs on disk, the scene tree
// that the conversion builds, and the process's peak memory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "skald/vorn_node.hpp"

namespace orvane::bench {

// A directory for benchmark files, created on first use: $ORVANE_BENCH_DIR,
// or a fresh directory under the system's temporary directory.
const std::filesystem::path& bench_dir();

// A generated MPRT file of `count` entries (seed 1), written on first request
// and reused afterwards.
const std::filesystem::path& generated_input(std::uint32_t count);

// One entry in the form the conversion consumes.
struct SceneEntry {
  std::string model_path;
  std::array<float, 3> position;
  std::array<float, 4> rotation;
  std::array<float, 3> scale;
};

// The entries of generated_input(count), converted the way the reader does.
std::vector<SceneEntry> scene_entries(std::uint32_t count);

// Builds the tree that the conversion writes for `entries`, in its order:
// root, then per entry inst with p, r, s, its file child with p, then rf.
skald::VornNode build_scene(const std::vector<SceneEntry>& entries);

// The peak resident set size of this process so far, in bytes.
std::uint64_t peak_rss_bytes();

}  // namespace orvane::bench
