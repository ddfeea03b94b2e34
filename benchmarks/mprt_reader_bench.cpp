#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_ranges.hpp"
#include "bench_support.hpp"
#include "mprt_generator.hpp"
#include "mprt_reader.hpp"
#include "rotation.hpp"

namespace orvane::bench {
namespace {

void BM_ReadMprtFile(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  const auto& path = generated_input(count);
  for (auto _ : state) {
    (void)_;
    auto file = read_mprt_file(path);
    if (!file) state.SkipWithError(file.error().message().c_str());
    benchmark::DoNotOptimize(file);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
  state.SetComplexityN(count);
}
BENCHMARK(BM_ReadMprtFile)->Apply(entry_counts);

// The sine and cosine work of the reader alone: one quaternion per entry.
void BM_AnglesToQuaternion(benchmark::State& state) {
  const auto entries = generate_mprt_entries(1, 1 << 16);
  for (auto _ : state) {
    (void)_;
    for (const auto& e : entries) {
      benchmark::DoNotOptimize(angles_to_quaternion(e.angles[0], e.angles[1], e.angles[2]));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
}
BENCHMARK(BM_AnglesToQuaternion)->Unit(benchmark::kMillisecond);

// A file that claims 4,294,967,295 entries and holds three: the reader must
// fail at once, without reserving room for the count (bench-convert reports
// the memory this takes).
void BM_ReadFileClaimingMoreEntriesThanItHolds(benchmark::State& state) {
  auto bytes = generate_mprt(1, 3);
  for (int i = 8; i < 12; ++i) bytes[i] = std::byte{0xFF};
  const auto path = bench_dir() / "claims_too_many.mprt";
  {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  for (auto _ : state) {
    (void)_;
    auto file = read_mprt_file(path);
    if (file || file.error().kind != skald::IoErrorKind::unexpected_eof) {
      state.SkipWithError("expected unexpected end of file");
    }
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(BM_ReadFileClaimingMoreEntriesThanItHolds);

}  // namespace
}  // namespace orvane::bench
