#pragma once
// The figures of a run of tick times, as the tick benches report them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace clv::bench {

// The mean, 99th percentile and largest of `micros` (microseconds) into the
// state's counters "mean_us", "p99_us" and "max_us"; nothing for none.
inline void gf_countTickTimes(benchmark::State& state, const std::vector<double>& micros) {
    if (micros.empty()) return;
    double sum = 0.0;
    for (double m : micros) sum += m;
    std::vector<double> sorted = micros;
    const std::size_t p99 = std::min(sorted.size() - 1, sorted.size() * 99 / 100);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(p99), sorted.end());
    state.counters["mean_us"] = sum / static_cast<double>(micros.size());
    state.counters["p99_us"] = sorted[p99];
    state.counters["max_us"] = *std::max_element(micros.begin(), micros.end());
}

}  // namespace clv::bench
