#include <benchmark/benchmark.h>

#include "bench_ranges.hpp"
#include "bench_support.hpp"
#include "convert.hpp"
#include "skald/vorn_file.hpp"

namespace orvane::bench {
namespace {

// Building and destroying the tree of one conversion from its read input.
void BM_BuildSceneTree(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  std::size_t tree_bytes = 0;
  for (auto _ : state) {
    (void)_;
    state.PauseTiming();
    MprtFile input = scene_input(count);
    state.ResumeTiming();
    skald::VornNode root = build_mprt_scene(std::move(input));
    benchmark::DoNotOptimize(root);
    tree_bytes = root.tree_bytes();
  }
  // What the tree holds per entry, against the 189 or so that the file takes.
  state.counters["tree_bytes_per_entry"] = count ? double(tree_bytes) / count : 0;
  state.SetItemsProcessed(state.iterations() * count);
  state.SetComplexityN(count);
}
BENCHMARK(BM_BuildSceneTree)->Apply(entry_counts);

// The size of the root's record: every record of the tree is visited once.
void BM_NodeSize(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  const skald::VornNode root = scene_tree(count);
  for (auto _ : state) {
    (void)_;
    benchmark::DoNotOptimize(skald::node_size(root));
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetComplexityN(count);
}
BENCHMARK(BM_NodeSize)->Apply(entry_counts);

}  // namespace
}  // namespace orvane::bench
