/*
 * Times convert_mprt_file on generated inputs of growing size and reports entries and output bytes
 * per second.
 */
#include <benchmark/benchmark.h>

#include "bench_ranges.hpp"
#include "bench_support.hpp"
#include "convert.hpp"

namespace orvane::bench {
namespace {

// The whole conversion of one file: read, build, write, release.
void BM_ConvertMprtFile(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  const auto& input = generated_input(count);
  for (auto _ : state) {
    (void)_;
    if (auto converted = convert_mprt_file(input); !converted) {
      state.SkipWithError(converted.error().message().c_str());
    }
  }
  // The iterations leave their output on disk, so its size is taken after the loop, outside the
  // measured time, and before the file is removed.
  const auto output = mprt_output_path(input);
  if (!output) return state.SkipWithError("no output path");
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(*output));
  std::filesystem::remove(*output);
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * size);
  state.SetComplexityN(count);
}
BENCHMARK(BM_ConvertMprtFile)->Apply(entry_counts);

}  // namespace
}  // namespace orvane::bench
