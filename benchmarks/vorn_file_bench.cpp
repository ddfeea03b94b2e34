/*
 * Times the encoding of the same scene tree to a file and to memory, so that the two results can
 * be compared. Each benchmark builds its tree before the loop, which keeps reading the input and
 * building the tree out of the measured time. Bytes per second come from the size of the encoded
 * result.
 */
#include <benchmark/benchmark.h>

#include "bench_ranges.hpp"
#include "bench_support.hpp"
#include "skald/vorn_file.hpp"

namespace orvane::bench {
namespace {

skald::VornFile scene_file(std::uint32_t count) {
  skald::VornFile file;
  file.add_root(scene_tree(count));
  return file;
}

// Writing a built tree to disk through the 8192-byte buffer, replacing the
// file of the previous iteration.
void BM_WriteVornFile(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  const skald::VornFile file = scene_file(count);
  const auto path = bench_dir() / ("written_" + std::to_string(count) + ".vorn");
  for (auto _ : state) {
    (void)_;
    if (auto written = file.write(path); !written) state.SkipWithError(written.error().message().c_str());
  }
  // Each iteration writes the same tree to the same path, so the size of the last file stands for
  // all of them.
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * size);
  state.SetComplexityN(count);
}
BENCHMARK(BM_WriteVornFile)->Apply(entry_counts);

// The same bytes into memory: the encoding without the file system.
void BM_VornToBytes(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  const skald::VornFile file = scene_file(count);
  std::int64_t size = 0;
  for (auto _ : state) {
    (void)_;
    auto bytes = file.to_bytes();
    if (!bytes) state.SkipWithError(bytes.error().message().c_str());
    // A failed encoding has no buffer to measure and counts as zero bytes.
    size = static_cast<std::int64_t>(bytes ? bytes->size() : 0);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * size);
  state.SetComplexityN(count);
}
BENCHMARK(BM_VornToBytes)->Apply(entry_counts);

}  // namespace
}  // namespace orvane::bench
