// The sizes that the size-dependent microbenchmarks run at.
#pragma once

#include <benchmark/benchmark.h>

namespace orvane::bench {

// 1,024 to 1,048,576 entries in steps of 8, in milliseconds, with the fitted
// complexity O(N). Use as BENCHMARK(...)->Apply(entry_counts).
inline void entry_counts(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(8)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

}  // namespace orvane::bench
