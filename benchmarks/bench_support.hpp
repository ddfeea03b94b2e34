// Shared pieces of the benchmarks: generated inputs on disk, the scene tree
// that the conversion builds, and the process's peak memory.
#pragma once

#include <cstdint>
#include <filesystem>

#include "mprt_file.hpp"
#include "skald/vorn_node.hpp"

namespace orvane::bench {

// A directory for benchmark files, created on first use: $ORVANE_BENCH_DIR,
// or a fresh directory under the system's temporary directory.
const std::filesystem::path& bench_dir();

// A generated MPRT file of `count` entries (seed 1), written on first request
// and reused afterwards.
const std::filesystem::path& generated_input(std::uint32_t count);

// generated_input(count) read as the conversion reads it.
MprtFile scene_input(std::uint32_t count);

// The tree that the conversion builds for generated_input(count).
skald::VornNode scene_tree(std::uint32_t count);

// The peak resident set size of this process so far, in bytes.
std::uint64_t peak_rss_bytes();

}  // namespace orvane::bench
