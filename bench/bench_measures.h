#pragma once
// Small measures several benches take: milliseconds of a duration, the process's
// peak memory.
#include <sys/resource.h>

#include <chrono>

namespace clv::bench {

inline double gf_ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The largest resident set the process has had, in MiB.
inline double gf_peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace clv::bench
